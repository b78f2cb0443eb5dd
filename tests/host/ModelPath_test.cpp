// The model-path rule: StringHelper's splitting plus SceneObjectHelper's template lookup.

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>

#include "engine/assets/asset_types.h"
#include "engine/assets/named_node_table.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "host/SceneObjectHelper.h"
#include "host/StringHelper.h"
#include "resources/ABResources.h"

namespace {

using engine::GameObject;
using engine::LogType;

// Kinds of asset for the type-name lookups.
class FakeClip : public engine::Object {
public:
  explicit FakeClip(std::string name) : Object(std::move(name)) {}
  // The audio lookup accepts this class by the name returned here; no real audio type is involved.
  const char* TypeName() const override { return "AudioClip"; }
};
class FakeAtlas : public engine::Object {
public:
  // Stands for an atlas in the same way, through the type name below.
  explicit FakeAtlas(std::string name) : Object(std::move(name)) {}
  const char* TypeName() const override { return "SpriteAtlas"; }
};

// Registers four small bundles in ABResources before each test. The raw node pointers refer to
// children of the templates, so they are valid only while the shared pointers to those templates
// are held.
class ModelPathTest : public ::testing::Test {
public:
  void SetUp() override {
    engine::NamedNodeTable::RegisterType();
    // Comes before GetInstance, so that res_ points to the new instance and not to one that has
    // been dropped.
    ABResources::ResetForTests();
    res_ = ABResources::GetInstance();

    // Bundle "Ragdoll": template "Ragdoll" with keys Custom (node), Other (node), Clip, Text.
    ragdoll_ = GameObject::CreateDetached("Ragdoll");
    custom_ = AddChild(ragdoll_.get(), "CustomNode");
    other_ = AddChild(ragdoll_.get(), "OtherNode");
    clip_ = std::make_shared<FakeClip>("hit");
    text_ = std::make_shared<engine::TextAsset>("cfg", "{}");
    auto* table = ragdoll_->AddComponent<engine::NamedNodeTable>();
    table->Set("Custom", engine::Handle<engine::Object>::From(custom_));
    table->Set("Other", engine::Handle<engine::Object>::From(other_));
    table->Set("Clip", engine::Handle<engine::Object>(std::static_pointer_cast<engine::Object>(clip_)));
    table->Set("Text", engine::Handle<engine::Object>(std::static_pointer_cast<engine::Object>(text_)));
    atlas_ = std::make_shared<FakeAtlas>("icons");
    // Stored under the template's own name, because the atlas lookup takes its key from the bundle
    // name.
    table->Set("Ragdoll", engine::Handle<engine::Object>(std::static_pointer_cast<engine::Object>(atlas_)));
    // Registered in lower case with the ".ab" ending, while callers ask for "Ragdoll"; the lookup
    // bridges the difference.
    res_->AddResource("ragdoll.ab", ragdoll_);

    // Map bundle "maps/Chunk01": template "Chunk01" with key Road.
    chunk_ = GameObject::CreateDetached("Chunk01");
    road_ = AddChild(chunk_.get(), "Road");
    auto* chunkTable = chunk_->AddComponent<engine::NamedNodeTable>();
    chunkTable->Set("Road", engine::Handle<engine::Object>::From(road_));
    chunkAtlas_ = std::make_shared<FakeAtlas>("chunk icons");
    // The key is the last segment of "maps/Chunk01", which is where the atlas lookup ends for a
    // map bundle.
    chunkTable->Set("Chunk01", engine::Handle<engine::Object>(std::static_pointer_cast<engine::Object>(chunkAtlas_)));
    res_->AddResource("maps/chunk01.ab", chunk_);

    // A template without a table and an asset that is not a scene object.
    bare_ = GameObject::CreateDetached("Bare");
    res_->AddResource("bare.ab", bare_);
    // The asset's name matches the template name asked for, so the lookup finds it and fails on
    // its kind instead.
    res_->AddResource("textonly.ab", std::make_shared<engine::TextAsset>("TextOnly", "x"));
  }
  // The resource singleton outlives the fixture and would carry these templates into the next
  // test.
  void TearDown() override { ABResources::ResetForTests(); }

  // The local shared pointer ends on return, so the pointer given back relies on the parent
  // keeping the child alive.
  static GameObject* AddChild(GameObject* parent, const std::string& name) {
    auto child = GameObject::CreateDetached(name);
    child->transform()->SetParent(parent->transform(), false);
    return child.get();
  }

  // Splits one path in two ways: "Ragdoll/Custom" gives the bundle name "Ragdoll" and the key
  // "Custom". The bundle name also leads to the template.
  engine::Object* Resolve(const std::string& modelPath) {
    return SceneObjectHelper::GetObjectInABPaths(StringHelper::GetSplitAB(modelPath),
                                                 StringHelper::StringToSplit(modelPath));
  }

  ABResources* res_ = nullptr;
  std::shared_ptr<GameObject> ragdoll_, chunk_, bare_;
  GameObject *custom_ = nullptr, *other_ = nullptr, *road_ = nullptr;
  std::shared_ptr<FakeClip> clip_;
  std::shared_ptr<FakeAtlas> atlas_, chunkAtlas_;
  std::shared_ptr<engine::TextAsset> text_;
};

TEST_F(ModelPathTest, ModelPathsResolveThroughTheTemplatesTable) {
  struct Case {
    const char* path;
    // A pointer to a member lets each row name a fixture field, which is read only when the row is
    // checked.
    GameObject* ModelPathTest::*expected;  // null member: no object
  };
  const Case cases[] = {
      {"Ragdoll/Custom", &ModelPathTest::custom_},
      {"RAGDOLL/Custom", nullptr},              // the bundle is found in any case, the template is not
      {"Ragdoll/Other/Custom", &ModelPathTest::custom_},  // only the last key counts
      {"Ragdoll/Custom/Missing", nullptr},
      {"Ragdoll/custom", nullptr},              // keys are case-sensitive
      {"Ragdoll/Clip", nullptr},                // not a scene object
      {"Ragdoll", nullptr},                     // no key: nothing
  };
  for (const Case& c : cases) {
    engine::LogCapture log;
    // A null member pointer must not be applied to the object, so it is tested first and stands
    // for "no object expected".
    GameObject* expected = c.expected ? this->*c.expected : nullptr;
    EXPECT_EQ(Resolve(c.path), expected) << c.path;
  }
}

TEST_F(ModelPathTest, MapPathsUseTheSecondSegmentAsTemplate) {
  const std::string path = "maps/Chunk01/Road";
  // The bundle is "maps/Chunk01", the template "Chunk01" and the key "Road". The ordinary split
  // would take the first segment alone as the bundle.
  EXPECT_EQ(SceneObjectHelper::GetObjectInABPaths(StringHelper::GetMapSplitAB(path), StringHelper::GetMapSplitName(path)),
            road_);
}

TEST_F(ModelPathTest, FailuresWriteTheAbNameLineAndGiveNothing) {
  struct Case {
    const char* abName;
    SceneObjectHelper::Keys keys;
    const char* line;
  };
  // Each row fails at a different step: no template, a template without a table, or an asset of
  // the wrong kind. Only the first key is written, so {"x", "y"} gives "paths:x", and an empty
  // list leaves that place blank. The space at the end belongs to the line.
  const Case cases[] = {
      {"Never", {"x"}, "abName:Never  paths:x ex :template Never not found "},
      {"Never", {}, "abName:Never  paths: ex :template Never not found "},
      {"Bare", {"x", "y"}, "abName:Bare  paths:x ex :template Bare has no named-node table "},
      {"TextOnly", {"x"}, "abName:TextOnly  paths:x ex :template TextOnly is not a scene object "},
  };
  for (const Case& c : cases) {
    engine::LogCapture log;
    EXPECT_EQ(SceneObjectHelper::GetObjectInABPaths(c.abName, c.keys), nullptr) << c.abName;
    EXPECT_TRUE(log.Has(LogType::Error, c.line)) << c.abName;
  }
}

TEST_F(ModelPathTest, TypedLookups) {
  EXPECT_EQ(SceneObjectHelper::GetAudioClipInABPaths("Ragdoll", {"Clip"}), clip_.get());
  // The key exists but holds a scene node, so a wrong kind gives null just as an absent key does.
  EXPECT_EQ(SceneObjectHelper::GetAudioClipInABPaths("Ragdoll", {"Custom"}), nullptr);
  EXPECT_EQ(SceneObjectHelper::GetObjectInABPaths<engine::TextAsset>("Ragdoll", {"Text"}), text_.get());
  EXPECT_EQ(SceneObjectHelper::GetMaterialInABPaths("Ragdoll", {"Clip"}), nullptr);
}

TEST_F(ModelPathTest, AtlasLookupsTakeTheirKeysFromTheBundleName) {
  // The keys given are ignored; the bundle name's own segments are the keys, so a plain name
  // finds the atlas its template keeps under that name.
  EXPECT_EQ(SceneObjectHelper::GetTextureInABPaths("Ragdoll", {"Clip"}), atlas_.get());
  EXPECT_EQ(SceneObjectHelper::GetTextureInABPaths("Ragdoll", {}), atlas_.get());
  // The segments are "maps" and "Chunk01", and the last one is the key. "Road" would have led to a
  // node, not to an atlas.
  EXPECT_EQ(SceneObjectHelper::GetTextureInABPaths("maps/Chunk01", {"Road"}), chunkAtlas_.get());
  // This template has no table, and the result is null rather than an exception.
  EXPECT_EQ(SceneObjectHelper::GetTextureInABPaths("Bare", {}), nullptr);
}

TEST_F(ModelPathTest, GetOnAnObjectsTable) {
  EXPECT_EQ(SceneObjectHelper::Get(ragdoll_.get(), "Custom"), custom_);
  // A missing key gives null; a missing table or object throws, as the loop below shows.
  EXPECT_EQ(SceneObjectHelper::Get(ragdoll_.get(), "Missing"), nullptr);
  EXPECT_EQ(SceneObjectHelper::GetGameObject(ragdoll_.get(), "Custom"), custom_);
  EXPECT_EQ(SceneObjectHelper::GetGameObject(ragdoll_.get(), "Text"), nullptr);
  EXPECT_EQ(SceneObjectHelper::GetTextAsset(ragdoll_.get(), "Text"), text_.get());
  EXPECT_EQ(SceneObjectHelper::GetTextAsset(ragdoll_.get(), "Custom"), nullptr);

  // The cast gives both list elements the same type; a bare nullptr would keep the list's type
  // from being deduced.
  for (GameObject* obj : {bare_.get(), static_cast<GameObject*>(nullptr)}) {
    try {
      SceneObjectHelper::Get(obj, "Body");
      // Reached only when Get returns normally, which would otherwise let the test pass without
      // checking the message.
      ADD_FAILURE() << "no exception";
    } catch (const engine::ScriptError& e) {
      std::string what = e.what();
      EXPECT_NE(what.find("Key[Body]"), std::string::npos) << what;
      // The message names the object by its name, or as [null] when there is none.
      EXPECT_NE(what.find(obj ? "[Bare]" : "[null]"), std::string::npos) << what;
      // rethrow_if_nested does nothing for an exception without a nested one, so a throw here
      // proves that a cause is attached.
      EXPECT_THROW(std::rethrow_if_nested(e), std::exception);  // the cause is kept
    }
  }
}

}  // namespace
