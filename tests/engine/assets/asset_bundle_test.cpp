/*
 * Opens asset bundles from disk and from memory, reads their assets by name and type, and checks
 * what unloading does to objects already handed out. Some tests use prepared files from a data
 * folder; others fill a BundleContents, encode it with a key and open the bytes, which lets them
 * choose odd, duplicate or self-referring entries. Open bundles can see one another: an asset key
 * in a template may point into another bundle, so which bundles are open when the template loads
 * decides what its references read as. The decrypt key is shared as well, so a test that changes
 * it has to put it back.
 */
#include "engine/assets/asset_bundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/assets/animation_curve.h"
#include "engine/assets/asset_types.h"
#include "engine/assets/manifest.h"
#include "engine/assets/named_node_table.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/settings.h"

namespace engine {
namespace {

// Without GAME_TEST_DATA the files are looked for in ./bundles/, relative to the current
// directory.
std::string Data(const std::string& name) {
  const char* dir = std::getenv("GAME_TEST_DATA");
  return std::string(dir ? dir : ".") + "/bundles/" + name;
}

class AssetBundleTest : public ::testing::Test {
protected:
  // The end-of-frame step runs after the unload, so that it comes after whatever the unload leaves
  // to be finished.
  void TearDown() override {
    SceneManager::UnloadEverything();
    ObjectLifetime::EndOfFrame();
  }
};

TEST_F(AssetBundleTest, LoadsAssetsByNameAndTypeInBundleOrder) {
  auto bundle = AssetBundle::LoadFromFile(Data("hero.ab"));
  ASSERT_TRUE(bundle);
  EXPECT_FALSE(bundle->isStreamedSceneAssetBundle());
  // LoadAllAssets below must follow this same order, which is why Hero is expected at index 1 in
  // both lists.
  EXPECT_EQ(bundle->GetAllAssetNames(), (std::vector<std::string>{"FlyCurve", "Hero", "notes"}));

  auto all = bundle->LoadAllAssets();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_STREQ(all[0]->TypeName(), "AnimationCurve");
  EXPECT_STREQ(all[1]->TypeName(), "GameObject");
  EXPECT_STREQ(all[2]->TypeName(), "TextAsset");
  EXPECT_EQ(all[1]->name(), "Hero");
  // The same object every time, by name alone or with its type.
  EXPECT_EQ(bundle->LoadAsset("Hero"), all[1]);
  EXPECT_EQ(bundle->LoadAsset("Hero", "GameObject"), all[1]);
  // A name that exists under another type gives null, and so does a name that differs only in
  // case.
  EXPECT_EQ(bundle->LoadAsset("Hero", "TextAsset"), nullptr);
  EXPECT_EQ(bundle->LoadAsset("hero"), nullptr);
  EXPECT_EQ(bundle->LoadAsset<TextAsset>("notes")->text(), "hero notes\n");
}

TEST_F(AssetBundleTest, MissingWrongKeyAndDamagedFilesOpenAsNoBundle) {
  {
    // The capture lives in its own block, so the later opens in this test do not add to its
    // messages.
    LogCapture log;
    EXPECT_EQ(AssetBundle::LoadFromFile(Data("absent.ab")), nullptr);
    EXPECT_TRUE(log.HasContaining(LogType::Error, "absent.ab"));
  }
  std::optional<Bytes> image = ReadFileBytes(Data("common.ab"));
  ASSERT_TRUE(image);
  {
    Bytes damaged = *image;
    // One flipped bit in the middle of the image must be enough to refuse the whole bundle, with a
    // single error logged.
    damaged[damaged.size() / 2] ^= 0x80;
    LogCapture log;
    EXPECT_EQ(AssetBundle::LoadFromMemory(damaged, "damaged.ab"), nullptr);
    EXPECT_EQ(log.Count(LogType::Error), 1u);
  }
  // The key applies to later opens until it is set again. Restoring it before the last check also
  // shows that the image was good and that the key alone made the open fail.
  AssetBundle::SetDecryptKey("another-key-0000");
  EXPECT_EQ(AssetBundle::LoadFromMemory(*image, "common.ab"), nullptr);
  AssetBundle::SetDecryptKey(Settings::BundleKey());
  EXPECT_NE(AssetBundle::LoadFromMemory(*image, "common.ab"), nullptr);
}

TEST_F(AssetBundleTest, UnloadWithObjectsDestroysThemWithoutKeepsThem) {
  for (bool withObjects : {true, false}) {
    auto bundle = AssetBundle::LoadFromFile(Data("common.ab"));
    ASSERT_TRUE(bundle);
    // Holding a shared_ptr keeps the C++ object in memory after Unload, so IsDestroyed can still
    // be asked. The handle does not depend on that: it tests as empty once the object is
    // destroyed, even while held keeps the memory.
    std::shared_ptr<Object> held = bundle->LoadAsset("Shared");
    Handle<Object> shared(held);
    Handle<AssetBundle> handle(bundle);
    bundle->Unload(withObjects);
    // The bundle's own handle goes empty in both cases, although the local shared_ptr still points
    // at the bundle; loading through that pointer then gives null.
    EXPECT_FALSE(handle);
    EXPECT_EQ(held->IsDestroyed(), withObjects);
    EXPECT_EQ(static_cast<bool>(shared), !withObjects);
    EXPECT_EQ(bundle->LoadAsset("Shared"), nullptr);
  }
}

TEST_F(AssetBundleTest, SceneBundleListsItsScenesAndLoadsNoAssets) {
  auto bundle = AssetBundle::LoadFromFile(Data("stage.ab"));
  ASSERT_TRUE(bundle);
  EXPECT_TRUE(bundle->isStreamedSceneAssetBundle());
  EXPECT_EQ(bundle->GetAllAssetNames(), std::vector<std::string>{"Stage"});
  // Scene names share the list that asset names use, so a non-empty name list does not mean that
  // there is anything to load.
  EXPECT_TRUE(bundle->LoadAllAssets().empty());
}

TEST_F(AssetBundleTest, RequestsAnswerAtTheirFirstPoll) {
  auto request = AssetBundle::LoadFromFileAsync(Data("hero.ab"));
  // Reading the bundle before the first isDone call gives null; the poll makes the answer
  // available, so these lines cannot change places.
  EXPECT_EQ(request->assetBundle(), nullptr);
  ASSERT_TRUE(request->isDone());
  auto bundle = request->assetBundle();
  ASSERT_TRUE(bundle);
  auto assets = bundle->LoadAllAssetsAsync();
  ASSERT_TRUE(assets->isDone());
  EXPECT_EQ(assets->allAssets().size(), 3u);
  // The single-asset accessor gives the first entry in bundle order, here FlyCurve out of three.
  EXPECT_EQ(assets->asset()->name(), "FlyCurve");

  auto missing = AssetBundle::LoadFromFileAsync(Data("absent.ab"));
  LogCapture log;
  // A missing file still finishes its request, so done does not mean opened: the bundle has to be
  // checked for null as well.
  EXPECT_TRUE(missing->isDone());
  EXPECT_EQ(missing->assetBundle(), nullptr);
}

TEST_F(AssetBundleTest, UnknownTypeKeepsBytesAndBadPayloadThrows) {
  BundleContents c;
  // A type name without a loader is not an error: the asset arrives as a RawAsset with its type
  // name and bytes unchanged, and a warning is logged. The second entry has a known type but a
  // payload that stops after its opening brace, and that one throws.
  c.assets.push_back({"p", "odd", "Hovercraft", Bytes{1, 2, 3}});
  c.assets.push_back({"p", "bad", "AnimationCurve", Bytes{'{'}});
  auto bundle = AssetBundle::LoadFromMemory(EncodeBundle(c, Settings::BundleKey()), "mixed.ab");
  ASSERT_TRUE(bundle);
  LogCapture log;
  auto raw = bundle->LoadAsset<RawAsset>("odd");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->assetType(), "Hovercraft");
  EXPECT_EQ(raw->bytes(), (Bytes{1, 2, 3}));
  EXPECT_TRUE(log.HasContaining(LogType::Warning, "Hovercraft"));
  EXPECT_THROW(bundle->LoadAsset("bad"), AssetLoadError);
  // One unreadable entry makes the whole call throw, although the entry before it can be loaded.
  EXPECT_THROW(bundle->LoadAllAssets(), AssetLoadError);
}

TEST_F(AssetBundleTest, DuplicateNamesAnswerTheFirstByName) {
  BundleContents c;
  // The two entries differ in path and content but share a name. Lookup by name stops at the
  // first, giving "1"; the second is reached here by its position in LoadAllAssets.
  c.assets.push_back({"p1", "twin", "TextAsset", Bytes{'1'}});
  c.assets.push_back({"p2", "twin", "TextAsset", Bytes{'2'}});
  auto bundle = AssetBundle::LoadFromMemory(EncodeBundle(c, Settings::BundleKey()), "twins.ab");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->LoadAsset<TextAsset>("twin")->text(), "1");
  auto all = bundle->LoadAllAssets();
  ASSERT_EQ(all.size(), 2u);
  // The cast is unchecked and relies on both entries having been encoded as TextAsset.
  EXPECT_EQ(static_cast<TextAsset&>(*all[1]).text(), "2");
}

TEST_F(AssetBundleTest, TemplateCarriesItsTableAndInstancesRemapNodesAndShareAssets) {
  // This bundle must be open before Hero is loaded, because the table's Shared entry points into
  // it.
  auto common = AssetBundle::LoadFromFile(Data("common.ab"));
  auto hero = AssetBundle::LoadFromFile(Data("hero.ab"));
  ASSERT_TRUE(common && hero);
  auto prefab = hero->LoadAsset<GameObject>("Hero");
  ASSERT_TRUE(prefab);
  EXPECT_EQ(prefab->scene(), nullptr);
  EXPECT_EQ(prefab->tag(), "Player");
  auto* table = prefab->GetComponent<NamedNodeTable>();
  ASSERT_NE(table, nullptr);
  Object* body = table->Get("Body");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body, prefab->transform()->Find("Body")->gameObject());
  EXPECT_EQ(table->Get("Head"), prefab->transform()->Find("Body/Head")->gameObject());
  EXPECT_EQ(table->Get("Curve"), hero->LoadAsset("FlyCurve").get());
  EXPECT_EQ(table->Get("Shared"), common->LoadAsset("Shared").get());
  // Get cannot show whether a key exists: Nothing is in the table and still reads as null, so
  // Contains has to be asked.
  EXPECT_TRUE(table->Contains("Nothing"));
  EXPECT_EQ(table->Get("Nothing"), nullptr);
  EXPECT_EQ(table->Get("Missing"), nullptr);

  GameObject* copy = Instantiate(prefab.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name(), "Hero(Clone)");
  auto* copyTable = copy->GetComponent<NamedNodeTable>();
  ASSERT_NE(copyTable, nullptr);
  // Entries that point at nodes inside the template must be moved to the matching nodes of the
  // copy, or a change made through the copy's table would alter the template. Entries that point
  // at assets keep the same pointer, so Curve and Shared are not duplicated.
  EXPECT_EQ(copyTable->Get("Body"), copy->transform()->Find("Body")->gameObject());
  EXPECT_NE(copyTable->Get("Body"), body);
  EXPECT_EQ(copyTable->Get("Curve"), table->Get("Curve"));
  EXPECT_EQ(copyTable->Get("Shared"), table->Get("Shared"));
  EXPECT_FALSE(copy->transform()->Find("Weapon")->gameObject()->activeSelf());
}

TEST_F(AssetBundleTest, ReferenceToABundleThatIsNotOpenReadsAsNull) {
  auto hero = AssetBundle::LoadFromFile(Data("hero.ab"));
  ASSERT_TRUE(hero);
  LogCapture log;
  auto prefab = hero->LoadAsset<GameObject>("Hero");
  ASSERT_TRUE(prefab);
  EXPECT_EQ(prefab->GetComponent<NamedNodeTable>()->Get("Shared"), nullptr);
  // The failed reference costs only its own entry: Curve lives in hero.ab itself and still
  // resolves.
  EXPECT_NE(prefab->GetComponent<NamedNodeTable>()->Get("Curve"), nullptr);
}

// A bundle in memory holding template `name`, whose table maps "Ref" to the asset key `ref`.
std::shared_ptr<AssetBundle> TemplateBundle(const std::string& origin, const std::string& name, const std::string& ref) {
  // Both name and ref are pasted into the JSON without escaping, so they must not contain quotes
  // or backslashes.
  const std::string node = R"({"name": ")" + name + R"(", "components": [{"type": "NamedNodeTable", "fields": {"entries": [
      {"key": "Ref", "value": {"asset": ")" + ref + R"("}}]}}]})";
  BundleContents contents;
  contents.assets.push_back({"Assets/" + name, name, "GameObject", Bytes(node.begin(), node.end())});
  // Encoding with the key currently set for decoding lets the image open whichever key is in
  // force.
  return AssetBundle::LoadFromMemory(EncodeBundle(contents, AssetBundle::DecryptKey()), origin);
}

TEST_F(AssetBundleTest, TemplatesReferringToThemselvesThroughQualifiedKeysReadTheReferenceAsNull) {
  // The bundle's origin is data/loop/a.ab, and all three spellings must lead to its asset A: by
  // the end of the path, by the file name alone, or with an empty bundle part.
  struct Case {
    const char* what;
    std::string ref;
  };
  // Each of these recursed until the stack overflowed.
  const Case cases[] = {{"qualified self", "loop/a.ab:A"}, {"bundle file name only", "a.ab:A"}, {"any bundle", ":A"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bundle = TemplateBundle("data/loop/a.ab", "A", c.ref);
    ASSERT_TRUE(bundle);
    LogCapture log;
    auto prefab = bundle->LoadAsset<GameObject>("A");
    ASSERT_TRUE(prefab);
    EXPECT_EQ(prefab->GetComponent<NamedNodeTable>()->Get("Ref"), nullptr);
    EXPECT_TRUE(log.Has(LogType::Warning, "template " + c.ref + " refers to itself: reference left empty"));
    // The next case opens a bundle with the same origin, so this one is closed first to keep its A
    // from answering the lookup.
    bundle->Unload(true);
  }
}

TEST_F(AssetBundleTest, ALoopOfTemplatesAcrossBundlesEndsAtTheTemplateBeingRead) {
  auto a = TemplateBundle("data/a.ab", "A", "b.ab:B");
  auto b = TemplateBundle("data/b.ab", "B", "a.ab:A");
  ASSERT_TRUE(a && b);
  LogCapture log;
  // Reading A loads B for its Ref, and B's Ref leads back to A, which is still being read and is
  // therefore left empty. The result is A -> B -> null, and loading B afterwards gives that same
  // object with its Ref still empty.
  auto prefabA = a->LoadAsset<GameObject>("A");
  ASSERT_TRUE(prefabA);
  auto prefabB = b->LoadAsset<GameObject>("B");
  EXPECT_EQ(prefabA->GetComponent<NamedNodeTable>()->Get("Ref"), prefabB.get());
  EXPECT_EQ(prefabB->GetComponent<NamedNodeTable>()->Get("Ref"), nullptr);
  EXPECT_TRUE(log.Has(LogType::Warning, "template a.ab:A refers to itself: reference left empty"));
}

TEST(AnimationCurve, EvaluatesHermiteSegmentsAndClampsOutside) {
  // Each key is time, value, incoming slope, outgoing slope. From 0 to 1 the value rises by 2 with
  // slope 2 at both ends, so the segment is a straight line and 0.25 gives 0.5. Times outside 0 to
  // 3 take the value of the nearest key.
  AnimationCurve linear({{0, 0, 0, 2}, {1, 2, 2, 0}, {3, 2, 0, 0}});
  struct Case {
    float time, value;
  };
  const Case cases[] = {{-1, 0}, {0, 0}, {0.25f, 0.5f}, {0.5f, 1}, {1, 2}, {2, 2}, {3, 2}, {10, 2}};
  for (const Case& c : cases) EXPECT_NEAR(linear.Evaluate(c.time), c.value, 1e-5f) << c.time;

  AnimationCurve ease({{0, 0, 0, 0}, {1, 1, 0, 0}});
  EXPECT_NEAR(ease.Evaluate(0.5f), 0.5f, 1e-5f);
  // With flat slopes the segment is 3t² - 2t³, so t = 0.25 gives 0.1875 - 0.03125 = 0.15625.
  EXPECT_NEAR(ease.Evaluate(0.25f), 0.15625f, 1e-5f);
  EXPECT_EQ(AnimationCurve().Evaluate(1), 0);
  // Keys are kept in time order whatever order they were given in.
  AnimationCurve unordered({{1, 1, 0, 0}, {0, 0, 0, 0}});
  EXPECT_NEAR(unordered.Evaluate(0.5f), 0.5f, 1e-5f);
}

TEST(AnimationCurve, LoadsFromABundle) {
  auto hero = AssetBundle::LoadFromFile(Data("hero.ab"));
  ASSERT_TRUE(hero);
  auto curve = hero->LoadAsset<AnimationCurve>("FlyCurve");
  ASSERT_TRUE(curve);
  EXPECT_EQ(curve->length(), 2);
  EXPECT_NEAR(curve->Evaluate(0.5f), 1.0f, 1e-5f);
}

}  // namespace
}  // namespace engine
