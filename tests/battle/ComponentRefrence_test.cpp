// Hierarchy path references: '/'-paths from the top ancestor, and the look-ups that resolve them.

#include <map>
#include <string>

#include "battle/ComponentRefrence.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/physics/rigidbody.h"
#include "tests/battle/battle_fixture.h"

namespace battletest {
namespace {

using engine::Transform;

// Root
//   A / B / Hand        a deep "Hand" under the first child
//   Hand / Finger       a later direct child named "Hand"
//   C / D
class PathReferences : public BattleTest {
protected:
  void SetUp() override {
    BattleTest::SetUp();
    root_ = Node("Root", nullptr);
    Transform* a = Node("A", root_);
    Transform* b = Node("B", a);
    Node("Hand", b);
    Transform* hand = Node("Hand", root_);
    Node("Finger", hand);
    Transform* c = Node("C", root_);
    Node("D", c);
  }
  Transform* Node(const std::string& name, Transform* parent) {
    engine::GameObject* go = engine::GameObject::Create(name);
    if (parent != nullptr) go->transform()->SetParent(parent, false);
    nodes_[ComponentRefrence::Object2Path(go->transform())] = go->transform();
    return go->transform();
  }
  Transform* At(const std::string& path) { return nodes_.at(path); }

  Transform* root_ = nullptr;
  std::map<std::string, Transform*> nodes_;  // by path from Root
};

TEST_F(PathReferences, ResolvesPathsBelowRoot) {
  struct Case {
    const char* path;
    const char* expected;  // path from Root of the result; null: no node
  };
  const Case cases[] = {
      {"Hand", "Root/A/B/Hand"},         // pre-order: deep under an earlier child wins
      {"Hand/Finger", nullptr},          // ... so the later Hand's child is not reached
      {"Missing", "Root"},               // one segment naming nothing: root
      {"Root/C/D", "Root/C/D"},          // first segment names root itself
      {"Other/C/D", "Root/C/D"},         // first segment names nothing: from root
      {"Other/B", nullptr},              // B is not a direct child of root
      {"A/B/Hand", "Root/A/B/Hand"},
      {"B", "Root/A/B"},
      {"C/Nope", nullptr},               // last segment names no child
      {"C/Nope/D", nullptr},             // a middle segment names no child
      {"C//D", nullptr},                 // an empty segment names nothing
      {"C/", nullptr},
      {"", "Root"},
      {"root/C", "Root/C"},              // exact names: "root" names nothing, C is read from root
      {"A/b", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Transform* found = ComponentRefrence::FindChilder(root_, c.path);
    if (c.expected == nullptr) {
      EXPECT_EQ(found, nullptr) << ComponentRefrence::Object2Path(found);
    } else {
      EXPECT_EQ(found, At(c.expected)) << ComponentRefrence::Object2Path(found);
    }
    EXPECT_EQ(ComponentRefrence::Path2Object(root_, c.path), found);
  }
  EXPECT_EQ(ComponentRefrence::FindChilder(nullptr, "A"), nullptr);
  EXPECT_EQ(ComponentRefrence::FindFrist(nullptr, "A"), nullptr);
  EXPECT_EQ(ComponentRefrence::FindFrist(root_, "Root"), root_);
  EXPECT_EQ(ComponentRefrence::FindFrist(root_, "Finger"), At("Root/Hand/Finger"));
  EXPECT_EQ(ComponentRefrence::FindFrist(At("Root/C"), "Hand"), nullptr);  // only below the given root
}

TEST_F(PathReferences, Object2PathRoundTrips) {
  EXPECT_EQ(ComponentRefrence::Object2Path(root_), "Root");
  EXPECT_EQ(ComponentRefrence::Object2Path(nullptr), "");
  for (const auto& [path, node] : nodes_) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ComponentRefrence::FindChilder(root_, path), node);
  }
  // Recorded on a copy under another parent, resolved on an instance named differently: the
  // unknown top name falls back to the instance's root.
  Transform* copy = Node("Root(7)", nullptr);
  Transform* c = Node("C", copy);
  Transform* d = Node("D", c);
  EXPECT_EQ(ComponentRefrence::FindChilder(copy, "Root/C/D"), d);
}

TEST_F(PathReferences, GetRigidbodyAddsOneOnlyWhenMissing) {
  ComponentRefrence ref;
  EXPECT_EQ(ref.Path, "");
  ref.Path = "Root/C/D";
  engine::GameObject* d = At("Root/C/D")->gameObject();
  engine::Rigidbody* body = ref.GetRigidbody(root_);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->gameObject(), d);
  EXPECT_EQ(ref.GetRigidbody(root_), body);
  EXPECT_EQ(d->GetComponents<engine::Rigidbody>().size(), 1u);

  engine::GameObject* b = At("Root/A/B")->gameObject();
  auto* existing = b->AddComponent<engine::Rigidbody>();
  ref.Path = "B";
  EXPECT_EQ(ref.GetRigidbody(root_), existing);

  ref.Path = "Root/C/Nope";
  engine::LogCapture log;
  EXPECT_EQ(ref.GetRigidbody(root_), nullptr);
  EXPECT_TRUE(log.HasContaining(engine::LogType::Error, "Root/C/Nope"));
}

}  // namespace
}  // namespace battletest
