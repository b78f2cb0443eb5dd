// Instantiate's field copy: every kind of value arrives unchanged, references are mapped (into
// the tree: the copy's counterpart; out of it: shared; destroyed: null), and Custom fields are
// copied by their own copy function or through their write and read.

#include <gmock/gmock.h>

#include "engine/core/component_registry.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "tests/support/engine_world.h"

using namespace engine;
using testsupport::EngineTest;

namespace {

// Neither value is 0, so a zeroed field cannot pass for a copied one.
enum class Mood { Calm = 2, Angry = 7 };

// Belongs to no object tree, so a copy must share it and not duplicate it.
class Asset : public Object {
public:
  Asset() : Object("asset") {}
};

// Has one field for each kind of value to be copied. Defaults such as false, 0 and Calm differ
// from what the test assigns, so a skipped field shows up.
class Gear : public Component {
public:
  bool on = false;
  std::int64_t big = 0;
  double ratio = 0;
  Mood mood = Mood::Calm;
  std::string text;
  Vector2 v2{0.0f};
  Vector4 v4{0.0f};
  Quaternion q{1, 0, 0, 0};
  Json extra;
  std::vector<std::string> names;
  std::vector<Vector3> points;
  std::vector<std::vector<Handle<Transform>>> nested;
  Handle<Object> gone;
  std::shared_ptr<Asset> asset;
  // Custom fields: one with its own copy, one copied through write and read.
  Handle<GameObject> customCopied;
  // Registered without a copy function, so its value has to travel through WriteRef and ReadRef.
  Handle<GameObject> customRoundTrip;
  const char* TypeName() const override { return "Gear"; }
};

Json WriteRef(const Handle<GameObject>& h, ReferenceWriter& refs) { return Json{{"ref", refs.Write(h.get())}}; }
// Returns false for JSON of the wrong shape and leaves the handle alone. A reference to something
// other than a GameObject fails the cast and gives a null handle, yet still counts as read.
bool ReadRef(Handle<GameObject>& h, const Json& j, ReferenceReader& refs) {
  if (!j.is_object() || !j.contains("ref")) return false;
  h = Handle<GameObject>(std::dynamic_pointer_cast<GameObject>(refs.Read(j["ref"])));
  return true;
}

class InstantiateTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The registry outlives a single test, so TearDown has to take the name out again.
    ComponentRegistry::Register<Gear>("Gear")
        .Field("on", &Gear::on)
        .Field("big", &Gear::big)
        .Field("ratio", &Gear::ratio)
        .Field("mood", &Gear::mood)
        .Field("text", &Gear::text)
        .Field("v2", &Gear::v2)
        .Field("v4", &Gear::v4)
        .Field("q", &Gear::q)
        .Field("extra", &Gear::extra)
        .Field("names", &Gear::names)
        .Field("points", &Gear::points)
        .Field("nested", &Gear::nested)
        .Field("gone", &Gear::gone)
        .Field("asset", &Gear::asset)
        .Custom(
            "customCopied", [](Gear& g, const Json& j, ReferenceReader& r) { return ReadRef(g.customCopied, j, r); },
            [](const Gear& g, ReferenceWriter& w) { return WriteRef(g.customCopied, w); },
            [](const Gear& from, Gear& to, ReferenceMapper& refs) {
              // Counts the calls, so the test can tell this path from the one through write and
              // read, which would give the same handle.
              ++copies;
              FieldCopier<Handle<GameObject>>::Copy(from.customCopied, to.customCopied, refs);
            })
        .Custom(
            "customRoundTrip",
            [](Gear& g, const Json& j, ReferenceReader& r) { return ReadRef(g.customRoundTrip, j, r); },
            [](const Gear& g, ReferenceWriter& w) { return WriteRef(g.customRoundTrip, w); });
    copies = 0;
  }
  void TearDown() override {
    EngineTest::TearDown();
    ComponentRegistry::Unregister("Gear");
  }
  // Static, because the captureless copy function has no fixture to reach; SetUp therefore resets
  // it for each test.
  static inline int copies = 0;
};

TEST_F(InstantiateTest, CopiesEveryKindOfValueAndMapsReferences) {
  // Detached objects are not placed in the scene, so the shared pointers here keep the template
  // alive.
  auto tmpl = GameObject::CreateDetached("Machine");
  auto arm = GameObject::CreateDetached("Arm");
  arm->transform()->SetParent(tmpl->transform(), false);
  GameObject* outside = GameObject::Create("Outside");
  GameObject* doomed = GameObject::Create("Doomed");
  auto asset = std::make_shared<Asset>();

  Gear* g = tmpl->AddComponent<Gear>();
  g->on = true;
  // 2^53 + 1 is the first integer a double cannot hold: a detour through floating point would
  // return it one smaller.
  g->big = (std::int64_t{1} << 53) + 1;
  g->ratio = 0.1;
  g->mood = Mood::Angry;
  // The explicit length of 7 counts the two bytes of the accented letter, the embedded zero and
  // the z; without it the string would end at the zero.
  g->text = std::string("caf\xc3\xa9\0z", 7);
  g->v2 = Vector2(1.5f, -2.0f);
  g->v4 = Vector4(1, 2, 3, 4);
  g->q = Quaternion(0.5f, 0.5f, 0.5f, 0.25f);  // not unit length: copied as it is
  g->extra = Json::parse(R"({"a": [1, "b", null]})");
  g->names = {"x", "", "y"};
  g->points = {Vector3(1, 2, 3)};
  // One list mixes a reference into the tree with one out of it, and an empty list follows that
  // must survive as an empty list.
  g->nested = {{Handle<Transform>::From(arm->transform()), Handle<Transform>::From(outside->transform())}, {}};
  g->gone = Handle<Object>::From(doomed);
  g->asset = asset;
  g->customCopied = Handle<GameObject>::From(arm.get());
  g->customRoundTrip = Handle<GameObject>::From(arm.get());
  // The handle in gone was taken while the object lived, so the copy meets a reference that died
  // after it was stored.
  DestroyImmediate(doomed);

  GameObject* copy = Instantiate(tmpl.get());
  ASSERT_NE(copy, nullptr);
  Gear* c = copy->GetComponent<Gear>();
  ASSERT_NE(c, nullptr);
  // The child keeps its plain name in the copy, so it can be looked up by it.
  GameObject* copyArm = copy->transform()->Find("Arm")->gameObject();

  EXPECT_TRUE(c->on);
  EXPECT_EQ(c->big, g->big);
  EXPECT_EQ(c->ratio, 0.1);
  EXPECT_EQ(c->mood, Mood::Angry);
  EXPECT_EQ(c->text, g->text);
  EXPECT_EQ(c->v2, g->v2);
  EXPECT_EQ(c->v4, g->v4);
  EXPECT_EQ(c->q, g->q);
  EXPECT_EQ(c->extra, g->extra);
  EXPECT_EQ(c->names, g->names);
  EXPECT_EQ(c->points, g->points);
  ASSERT_EQ(c->nested.size(), 2u);
  ASSERT_EQ(c->nested[0].size(), 2u);
  EXPECT_EQ(c->nested[0][0].get(), copyArm->transform());
  EXPECT_EQ(c->nested[0][1].get(), outside->transform());
  EXPECT_TRUE(c->nested[1].empty());
  EXPECT_EQ(c->gone.get(), nullptr);
  EXPECT_EQ(c->asset, asset);
  EXPECT_EQ(c->customCopied.get(), copyArm);
  EXPECT_EQ(c->customRoundTrip.get(), copyArm);
  // One Gear was copied, and only customCopied has a counting copy function.
  EXPECT_EQ(copies, 1);

  // The copy owns its values: changing the original afterwards leaves it alone.
  g->names.push_back("late");
  // Replaces the array by a number in the original; the copy must still hold the array.
  g->extra["a"] = 0;
  EXPECT_EQ(c->names.size(), 3u);
  EXPECT_TRUE(c->extra["a"].is_array());
  // Mapping writes to the copy alone: the template still points into its own tree.
  EXPECT_EQ(g->nested[0][0].get(), arm->transform());
}

TEST_F(InstantiateTest, ACopyOfACopyMapsIntoTheNewestTree) {
  auto tmpl = GameObject::CreateDetached("Machine");
  auto arm = GameObject::CreateDetached("Arm");
  arm->transform()->SetParent(tmpl->transform(), false);
  Gear* g = tmpl->AddComponent<Gear>();
  g->customCopied = Handle<GameObject>::From(arm.get());
  // Refers to the root of the tree itself, which must be mapped like a child.
  g->nested = {{Handle<Transform>::From(tmpl->transform())}};

  GameObject* first = Instantiate(tmpl.get());
  // The references in the first copy must already point into its own tree. Had they kept pointing
  // at the template, this second call would treat them as outside references and share them.
  GameObject* second = Instantiate(first);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->name(), "Machine(Clone)(Clone)");
  Gear* c = second->GetComponent<Gear>();
  EXPECT_EQ(c->customCopied.get(), second->transform()->Find("Arm")->gameObject());
  EXPECT_EQ(c->nested[0][0].get(), second->transform());
}

}  // namespace
