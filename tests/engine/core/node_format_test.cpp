/*
 * Checks that a tree of game objects can be read from JSON, written back, and copied with
 * Instantiate. The fixture registers Rig under its JSON field names and builds matching read and
 * write options, which translate between the key "curves/fly" and one shared Curve. A tree read
 * with the first can therefore be written with the second and compared. Three tests parse the same
 * sample, kTree, and the others use small documents aimed at one rule each. Failures are seen
 * through LogCapture, created before the call it watches: a malformed node gives an Error line and
 * a null tree, while an unknown component or unreadable field gives a Warning and the rest of the
 * tree survives.
 */
#include <gmock/gmock.h>

#include "engine/core/component_registry.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/node_format.h"
#include "engine/core/scene.h"
#include "tests/support/engine_world.h"

using namespace engine;
using testsupport::EngineTest;
using testsupport::TakeJournal;
using ::testing::ElementsAre;

namespace {

// An asset outside every tree.
class Curve : public Object {
public:
  explicit Curve(std::string n) : Object(std::move(n)) {}
  const char* TypeName() const override { return "Curve"; }
};

// A component with one field of each kind, references into and out of its tree among them.
class Rig : public ScriptBehaviour {
public:
  float speed = 1.0f;
  int count = 0;
  std::string label;
  Vector3 offset{0.0f};
  Quaternion turn{1, 0, 0, 0};
  std::vector<int> steps;
  Handle<GameObject> target;        // a node of the same tree
  Handle<Rig> partner;              // a component of the same tree
  // Handles to the base type let one list mix a node, an asset and a null; kTree puts one of each
  // in it, in that order.
  std::vector<Handle<Object>> objects;
  std::shared_ptr<Curve> curve;     // an asset
  // Not registered as a field in SetUp, so it has no JSON key. Awake is the one place in this
  // class that writes it.
  std::string awakeSaw;
  const char* TypeName() const override { return "Rig"; }

protected:
  // Records what target held at the moment Awake ran. If fields were filled after Awake, the tests
  // would find "nothing" here instead of "Head".
  void Awake() override { awakeSaw = target ? target->name() : "nothing"; }
};

class NodeFormatTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The strings are the keys looked up under "fields" in the JSON. A key with no registration,
    // like "notAField" in kTree, does not stop the tree from being read.
    ComponentRegistry::Register<Rig>("Rig")
        .Field("speed", &Rig::speed)
        .Field("count", &Rig::count)
        .Field("label", &Rig::label)
        .Field("offset", &Rig::offset)
        .Field("turn", &Rig::turn)
        .Field("steps", &Rig::steps)
        .Field("target", &Rig::target)
        .Field("partner", &Rig::partner)
        .Field("objects", &Rig::objects)
        .Field("curve", &Rig::curve);
    // A new instance for each test. The tests compare its address, so a reference that came back
    // as an equal copy would fail.
    curve_ = std::make_shared<Curve>("FlyCurve");
  }
  void TearDown() override {
    // The base teardown runs while Rig is still registered. The entry is removed last, and the
    // next test's SetUp registers it again.
    EngineTest::TearDown();
    ComponentRegistry::Unregister("Rig");
  }
  NodeReadOptions ReadOptions() {
    NodeReadOptions o;
    // The lambda captures the fixture, so the options must not outlive the test. Any key other
    // than "curves/fly" resolves to null.
    o.resolveAsset = [this](const std::string& key) -> std::shared_ptr<Object> {
      return key == "curves/fly" ? curve_ : nullptr;
    };
    return o;
  }
  NodeWriteOptions WriteOptions() {
    NodeWriteOptions o;
    // The inverse of resolveAsset. It matches by address and not by name, so another Curve called
    // "FlyCurve" would get no key.
    o.assetKey = [this](const Object& obj) -> std::optional<std::string> {
      if (&obj == curve_.get()) return std::string("curves/fly");
      return std::nullopt;
    };
    return o;
  }
  std::shared_ptr<Curve> curve_;
};

// Reference paths start below the root and leave out its name: "Body/Head" is the grandchild and
// "" is Model itself. "Mystery" and "notAField" are there to be unknown, and Body is inactive with
// a disabled Rig so that both flags are seen to survive reading.
const char* kTree = R"({
  "name": "Model", "tag": "Monster", "layer": 8, "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2],
  "components": [
    {"type": "Rig", "fields": {
       "speed": 2.5, "count": 3, "label": "boss", "offset": [0, 1, 0], "turn": [0, 0, 0, 1], "steps": [1, 2],
       "target": {"node": "Body/Head"}, "partner": {"node": "Body", "component": "Rig"},
       "objects": [{"node": ""}, {"asset": "curves/fly"}, null], "curve": {"asset": "curves/fly"},
       "notAField": 1}},
    {"type": "Mystery", "fields": {}}
  ],
  "children": [
    {"name": "Body", "active": false,
     "components": [{"type": "Rig", "enabled": false}],
     "children": [{"name": "Head"}]}
  ]
})";

TEST_F(NodeFormatTest, ReadsATreeWithFieldsAndReferencesAndWritesItBack) {
  LogCapture log;
  auto root = ReadNodeTree(nlohmann::json::parse(kTree), ReadOptions());
  ASSERT_NE(root, nullptr);
  // The unknown component costs only itself: the node and the Rig listed before it are still
  // there.
  EXPECT_TRUE(log.Has(LogType::Warning, "Unknown component type 'Mystery' on 'Model': skipped"));
  EXPECT_EQ(root->tag(), "Monster");
  EXPECT_EQ(root->layer(), 8);
  EXPECT_NEAR(root->transform()->localEulerAngles().y, 90.0f, 1e-3f);
  GameObject* body = root->transform()->Find("Body")->gameObject();
  EXPECT_FALSE(body->activeSelf());
  Rig* rig = root->GetComponent<Rig>();
  Rig* bodyRig = body->GetComponent<Rig>();
  ASSERT_NE(rig, nullptr);
  ASSERT_NE(bodyRig, nullptr);
  EXPECT_FALSE(bodyRig->enabled());
  EXPECT_FLOAT_EQ(rig->speed, 2.5f);
  EXPECT_EQ(rig->count, 3);
  EXPECT_EQ(rig->label, "boss");
  EXPECT_THAT(rig->steps, ElementsAre(1, 2));
  // "Body/Head" is named by the root's component before the reader has reached the children in the
  // document, so the reference has to end up at a node described later.
  EXPECT_EQ(rig->target.get(), root->transform()->Find("Body/Head")->gameObject());
  EXPECT_EQ(rig->partner.get(), bodyRig);
  ASSERT_EQ(rig->objects.size(), 3u);
  EXPECT_EQ(rig->objects[0].get(), root.get());
  EXPECT_EQ(rig->objects[1].get(), curve_.get());
  // A null entry keeps its place in the list, so the indices of the other elements still match the
  // document.
  EXPECT_EQ(rig->objects[2].get(), nullptr);
  EXPECT_EQ(rig->curve, curve_);
  // Detached: no lifecycle yet, and not findable.
  EXPECT_FALSE(rig->awoken());
  EXPECT_EQ(GameObject::Find("Model"), nullptr);

  // The output is compared with a second write and not with kTree, because "Mystery" was dropped
  // while reading and cannot come back. Writing, reading and writing again must reach the same
  // JSON.
  nlohmann::json written = WriteNodeTree(*root, WriteOptions());
  auto again = ReadNodeTree(written, ReadOptions());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(WriteNodeTree(*again, WriteOptions()), written);
  // References go out in the form they came in, as a path or an asset key. Component 0 is the Rig,
  // as in kTree.
  EXPECT_EQ(written["components"][0]["fields"]["partner"], nlohmann::json::parse(R"({"node": "Body", "component": "Rig"})"));
  EXPECT_EQ(written["components"][0]["fields"]["curve"], nlohmann::json::parse(R"({"asset": "curves/fly"})"));
}

TEST_F(NodeFormatTest, FieldsAreSetBeforeAwakeWhenTheTreeJoinsAScene) {
  auto root = ReadNodeTree(nlohmann::json::parse(kTree), ReadOptions());
  Rig* rig = root->GetComponent<Rig>();
  // Joining the scene is what triggers Awake; until then the tree is detached and its fields are
  // already filled. That is why awakeSaw holds "Head" just below.
  SceneManager::AttachRoot(root, SceneManager::GetActiveScene());
  EXPECT_TRUE(rig->awoken());
  EXPECT_EQ(rig->awakeSaw, "Head");
  EXPECT_FALSE(root->transform()->Find("Body")->GetComponent<Rig>()->awoken());  // inactive node
}

// Every row is valid JSON, so a refusal comes from the node reader and not from the parser.
TEST_F(NodeFormatTest, BadInputGivesAnErrorLineAndNoTree) {
  struct Case {
    const char* json;
    const char* line;
  };
  // The quoted path at the end of a line names the offending node from the root down, with the
  // root's own name included; a root that is not an object has no name and gives ''. Two of the
  // large layers would also look valid or small after a narrowing cast: -4294967295 is -(2^32 -
  // 1), whose low 32 bits are 1, and 18446744073709551615 is 2^64 - 1, which becomes -1 as a
  // signed 64-bit number.
  const Case cases[] = {
      {R"([1, 2])", "Node format: a node is not a JSON object at ''"},
      {R"({"name": "A", "layer": 40})", "Node format: \"layer\" is not a whole number from 0 to 31 at 'A'"},
      {R"({"name": "A", "children": [{"name": "B", "position": [1, 2]}]})",
       "Node format: \"position\" is not three numbers at 'A/B'"},
      {R"({"name": "A", "rotation": "up"})",
       "Node format: \"rotation\" is neither three Euler angles nor a quaternion [x, y, z, w] at 'A'"},
      {R"({"name": "A", "components": [{"fields": {}}]})", "Node format: a component record has no \"type\" text at 'A'"},
      // Out of range numbers are refused, not truncated (4294967297 would wrap to layer 1).
      {R"({"name": "A", "layer": 4294967297})", "Node format: \"layer\" is not a whole number from 0 to 31 at 'A'"},
      {R"({"name": "A", "layer": 18446744073709551615})",
       "Node format: \"layer\" is not a whole number from 0 to 31 at 'A'"},
      {R"({"name": "A", "layer": -4294967295})", "Node format: \"layer\" is not a whole number from 0 to 31 at 'A'"},
      {R"({"name": "A", "children": [{"name": "B", "children": [7]}]})", "Node format: a node is not a JSON object at 'A/B'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // A new capture for each row, so a line logged by an earlier row cannot satisfy this one.
    LogCapture log;
    EXPECT_EQ(ReadNodeTree(nlohmann::json::parse(c.json)), nullptr);
    // On failure the first captured line is printed, which shows what was logged instead; the
    // empty check keeps the index valid when nothing was.
    EXPECT_TRUE(log.Has(LogType::Error, c.line)) << (log.entries().empty() ? "" : log.entries()[0].message);
  }
}

// A chain of `levels` nodes named "n", built without recursion.
nlohmann::json Chain(std::size_t levels) {
  // The root counts as the first level, so the loop starts at 1: Chain(1) is the root alone and
  // Chain(3) has two nodes nested below it.
  nlohmann::json root = {{"name", "n"}};
  nlohmann::json* at = &root;
  for (std::size_t i = 1; i < levels; ++i) {
    nlohmann::json& children = (*at)["children"] = nlohmann::json::array();
    children.push_back(nlohmann::json{{"name", "n"}});
    // The pointer moves into the array just filled. It stays valid because that array never gets a
    // second element that could move the first.
    at = &children[0];
  }
  return root;
}

TEST_F(NodeFormatTest, TreesUpToTheDepthLimitAreReadAndDeeperOnesRefused) {
  auto deepest = ReadNodeTree(Chain(kMaxNodeTreeDepth));
  ASSERT_NE(deepest, nullptr);
  // Starts at 1 for the root and adds one for each step to a first child, so the whole chain must
  // have been built and not cut short at some level.
  std::size_t levels = 1;
  for (Transform* t = deepest->transform(); t->childCount() > 0; t = t->GetChild(0)) ++levels;
  EXPECT_EQ(levels, kMaxNodeTreeDepth);

  // Far past the limit (this depth used to overflow the stack) and one past it: both refused
  // with the error line, at the deepest node read.
  for (std::size_t depth : {kMaxNodeTreeDepth + 1, std::size_t{20000}}) {
    SCOPED_TRACE(depth);
    LogCapture log;
    EXPECT_EQ(ReadNodeTree(Chain(depth)), nullptr);
    // The path has one "n" per level up to the limit, so it names the last node allowed and not
    // the first one refused. It is the same for both depths. The message below spells the limit as
    // 512, so it has to change together with kMaxNodeTreeDepth.
    std::string path = "n";
    for (std::size_t i = 1; i < kMaxNodeTreeDepth; ++i) path += "/n";
    EXPECT_TRUE(log.Has(LogType::Error, "Node format: the tree is deeper than 512 levels at '" + path + "'"));
  }
}

TEST_F(NodeFormatTest, ChildrenKeepDocumentOrderAndErrorsNameTheNodePath) {
  auto root = ReadNodeTree(nlohmann::json::parse(R"({"name": "R", "children": [
      {"name": "A", "children": [{"name": "A1"}, {"name": "A2"}]}, {"name": "B"}]})"));
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->transform()->childCount(), 2);
  EXPECT_EQ(root->transform()->GetChild(0)->gameObject()->name(), "A");
  EXPECT_EQ(root->transform()->GetChild(1)->gameObject()->name(), "B");
  EXPECT_NE(root->transform()->Find("A/A2"), nullptr);

  // The bad node follows a sibling that has a child of its own. A path that kept part of that
  // finished branch would read 'R/A/B' instead of 'R/B'.
  LogCapture log;
  EXPECT_EQ(ReadNodeTree(nlohmann::json::parse(
                R"({"name": "R", "children": [{"name": "A", "children": [{"name": "A1"}]}, {"name": "B", "tag": 3}]})")),
            nullptr);
  EXPECT_TRUE(log.Has(LogType::Error, "Node format: \"tag\" is not a text at 'R/B'"));
}

TEST_F(NodeFormatTest, FieldsOfTheWrongShapeAreSkippedWithAWarning) {
  LogCapture log;
  // Each bad value has a different fault: text for a number, a fraction for an int, two numbers
  // for three, and a well-formed reference to a node that does not exist. "label" is good and must
  // still be read.
  auto root = ReadNodeTree(nlohmann::json::parse(R"({"name": "A", "components": [{"type": "Rig", "fields": {
      "speed": "fast", "count": 1.5, "offset": [1, 2], "target": {"node": "Nope"}, "label": "ok"}}]})"));
  ASSERT_NE(root, nullptr);
  Rig* rig = root->GetComponent<Rig>();
  // Skipped fields keep the defaults from the class: speed stays 1 and count stays 0, so 1.5 is
  // neither rounded nor truncated into it.
  EXPECT_FLOAT_EQ(rig->speed, 1.0f);
  EXPECT_EQ(rig->count, 0);
  EXPECT_EQ(rig->label, "ok");
  EXPECT_FALSE(rig->target);
  EXPECT_TRUE(log.Has(LogType::Warning, "Field 'speed' of 'Rig' on 'A' could not be read: skipped"));
  EXPECT_TRUE(log.Has(LogType::Warning, "Field 'count' of 'Rig' on 'A' could not be read: skipped"));
  EXPECT_TRUE(log.Has(LogType::Warning, "Field 'offset' of 'Rig' on 'A' could not be read: skipped"));
  // A reference with the right shape but no such node gets its own message, and the handle stays
  // empty.
  EXPECT_TRUE(log.Has(LogType::Warning, "Node format: no node 'Nope' for a reference at 'A'"));
}

TEST_F(NodeFormatTest, InstantiateRemapsInnerReferencesAndSharesOuterOnes) {
  GameObject* outside = GameObject::Create("Outside");
  auto tmpl = ReadNodeTree(nlohmann::json::parse(kTree), ReadOptions());
  Rig* rig = tmpl->GetComponent<Rig>();
  // Goes to index 3, after the three entries from kTree. It refers to an object outside the
  // template, so the copy must keep the same pointer.
  rig->objects.push_back(Handle<Object>::From(outside));

  GameObject* parent = GameObject::Create("Parent");
  // The template itself never joins a scene; the copy is put under Parent, and its Awake has
  // already run by the time the call returns.
  GameObject* copy = Instantiate(tmpl.get(), parent->transform());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name(), "Model(Clone)");
  EXPECT_EQ(copy->transform()->parent(), parent->transform());
  GameObject* copyHead = copy->transform()->Find("Body/Head")->gameObject();
  Rig* copyRig = copy->GetComponent<Rig>();
  Rig* copyBodyRig = copy->transform()->Find("Body")->GetComponent<Rig>();
  ASSERT_NE(copyRig, nullptr);
  EXPECT_NE(copyRig, rig);
  EXPECT_EQ(copyRig->target.get(), copyHead);  // remapped into the copy
  EXPECT_EQ(copyRig->partner.get(), copyBodyRig);
  EXPECT_EQ(copyRig->objects[0].get(), copy);
  EXPECT_EQ(copyRig->objects[1].get(), curve_.get());  // shared
  EXPECT_EQ(copyRig->objects[3].get(), outside);       // shared
  EXPECT_EQ(copyRig->curve, curve_);
  EXPECT_FLOAT_EQ(copyRig->speed, 2.5f);
  EXPECT_FALSE(copyBodyRig->enabled());
  EXPECT_EQ(copyRig->awakeSaw, "Head");  // fields were copied before Awake
  EXPECT_EQ(rig->target->name(), "Head");
  // Both trees have a node called "Head", so the name alone could not show that the original still
  // points into its own tree. This compares the node itself.
  EXPECT_EQ(rig->target.get(), tmpl->transform()->Find("Body/Head")->gameObject());  // the original is untouched

  // The component form returns the copy's counterpart; without a parent the copy is a root
  // at the original's world pose.
  Rig* second = Instantiate(copyBodyRig);
  ASSERT_NE(second, nullptr);
  // The copied tree starts at the component's own object, Body, so that is the node that gets the
  // suffix.
  EXPECT_EQ(second->gameObject()->name(), "Body(Clone)");
  EXPECT_EQ(second->transform()->parent(), nullptr);
  // World positions are compared because the source sits below Model(Clone) and Parent while the
  // new copy has no parent, so their local positions need not agree.
  EXPECT_NEAR(math::Distance(second->transform()->position(), copyBodyRig->transform()->position()), 0.0f, 1e-4f);
}

TEST_F(NodeFormatTest, InstantiateLeavesOutUnregisteredComponents) {
  GameObject* go = GameObject::Create("A");
  go->AddComponent<testsupport::Recorder>();
  TakeJournal();
  LogCapture log;
  // The object is still copied when one of its components cannot be; only that component is left
  // out, with a warning.
  GameObject* copy = Instantiate(go, Vector3(5, 0, 0), math::Euler(0, 90, 0));
  EXPECT_TRUE(log.HasContaining(LogType::Warning, "is not registered: not copied"));
  EXPECT_EQ(copy->GetComponent<testsupport::Recorder>(), nullptr);
  EXPECT_NEAR(copy->transform()->position().x, 5.0f, 1e-5f);
  // The cast gives the null a type. A bare nullptr would not say whether the object or the
  // component form is meant.
  EXPECT_EQ(Instantiate(static_cast<GameObject*>(nullptr)), nullptr);
}

}  // namespace
