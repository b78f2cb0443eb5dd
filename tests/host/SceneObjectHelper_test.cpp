/*
 * Checks node searches, child clearing and component lookup on scene objects, first from C++ and
 * then through Lua. The search tests share a small detached tree whose child order decides which
 * of two equally named nodes is found. The scene tests use live objects and reset the engine
 * around each test, because destruction only completes when a frame is stepped. The script test
 * binds the helper into a fresh Lua state and runs the same searches on the same tree.
 */
#include "tests/support/engine_world.h"
#include "host/SceneObjectHelper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/behaviour.h"
#include "engine/core/component_registry.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/lua/class_builder.h"
#include "engine/lua/lua_state.h"
#include "host/lua_SceneObjectHelper.h"

namespace {

using engine::GameObject;
using engine::Transform;

// root
//   A
//     Target        (deeper match under an earlier child)
//     B
//       C
//   Target
//   D
//     E/F is not a name: E then F
//     E
//       F
class HierarchyTest : public ::testing::Test {
public:
  void SetUp() override {
    // The order of the Add calls is part of the tests. A comes before the root's own Target, so a
    // depth-first search meets deepTarget_ before shallowTarget_.
    root_ = GameObject::CreateDetached("root");
    a_ = Add(root_->transform(), "A");
    deepTarget_ = Add(a_, "Target");
    b_ = Add(a_, "B");
    c_ = Add(b_, "C");
    shallowTarget_ = Add(root_->transform(), "Target");
    d_ = Add(root_->transform(), "D");
    e_ = Add(d_, "E");
    f_ = Add(e_, "F");
  }

  // The local handle ends with the call, so the tree under root_ has to keep the new node alive.
  // The raw pointers kept by the fixture are good only as long as root_ is.
  static Transform* Add(Transform* parent, const std::string& name) {
    auto child = GameObject::CreateDetached(name);
    Transform* t = child->transform();
    t->SetParent(parent, false);
    return t;
  }

  std::shared_ptr<GameObject> root_;
  Transform *a_, *deepTarget_, *b_, *c_, *shallowTarget_, *d_, *e_, *f_;
};

TEST_F(HierarchyTest, FindFristIsPreOrderAndComparesRootFirst) {
  Transform* root = root_->transform();
  EXPECT_EQ(SceneObjectHelper::FindFrist(root, "root"), root);
  // The visit order is root, A, then A's Target, so the match two levels down wins over the one
  // directly under root.
  EXPECT_EQ(SceneObjectHelper::FindFrist(root, "Target"), deepTarget_);
  EXPECT_EQ(SceneObjectHelper::FindFrist(root, "F"), f_);
  EXPECT_EQ(SceneObjectHelper::FindFrist(root, "missing"), nullptr);
  EXPECT_EQ(SceneObjectHelper::FindFrist(nullptr, "A"), nullptr);
  EXPECT_EQ(SceneObjectHelper::FindFrist(b_, "Target"), nullptr);  // only below root
}

TEST_F(HierarchyTest, FindChilderWalksDottedPaths) {
  Transform* root = root_->transform();
  struct Case {
    const char* path;
    bool isNullParent;
    // A pointer to member lets a row name a fixture node. Null stands for root, which is a local
    // and not a Transform* member.
    Transform* HierarchyTest::*expected;
  };
  // A.X.B.C goes to A, stays there for X, then reaches B and C. No row gives null: a path that
  // matches nothing ends on root, so callers can't use null to detect a bad path.
  const Case cases[] = {
      {"A", true, &HierarchyTest::a_},
      {"A.B", true, &HierarchyTest::b_},
      {"A.B", false, &HierarchyTest::a_},          // further segments not followed
      {"A.X", true, &HierarchyTest::a_},           // missing child: stays on the first node
      {"A.X.B.C", true, &HierarchyTest::c_},       // a missing segment is skipped
      {"A.B/C", true, &HierarchyTest::c_},         // a segment may be a "/" sub-path
      {"D.E.F", true, &HierarchyTest::f_},
      {"missing.D", true, &HierarchyTest::d_},     // first segment not found: from root
      {"missing.D", false, nullptr},               // ... and root itself without following
      {"B.C", true, &HierarchyTest::c_},           // first segment is found anywhere below
  };
  for (const Case& c : cases) {
    Transform* expected = c.expected ? this->*c.expected : root;
    EXPECT_EQ(SceneObjectHelper::FindChilder(root, c.path, c.isNullParent), expected)
        << c.path << " " << c.isNullParent;
  }
  EXPECT_EQ(SceneObjectHelper::FindChilder(nullptr, "A", true), nullptr);
}

class SceneTest : public ::testing::Test {
protected:
  // Resetting both before and after keeps objects and pending destruction from passing between
  // tests in either direction.
  void SetUp() override { testsupport::ResetEngine(); }
  void TearDown() override { testsupport::ResetEngine(); }
};

TEST_F(SceneTest, ClearChilderDestroysDirectChildrenAtEndOfFrame) {
  GameObject* root = GameObject::Create("root");
  for (const char* name : {"a", "b", "c"}) GameObject::Create(name)->transform()->SetParent(root->transform());
  GameObject* grandChild = GameObject::Create("g");
  // Hung under a, so it is not a direct child of root. It can only go if destroying a takes its
  // subtree along.
  grandChild->transform()->SetParent(root->transform()->GetChild(0));
  // A handle can still be tested after its object is destroyed, where reading through the raw
  // pointer would not be valid.
  engine::Handle<GameObject> grand = engine::Handle<GameObject>::From(grandChild);

  SceneObjectHelper::ClearChilder(root->transform());
  EXPECT_EQ(root->transform()->childCount(), 3);  // still there this frame
  // Finishing the frame carries out the queued destruction, so code that needs an empty parent has
  // to wait for this.
  engine::FrameDriver::Step(0.02f);
  EXPECT_EQ(root->transform()->childCount(), 0);
  EXPECT_FALSE(grand);
  // No expectation is needed: the test passes if a null parent is simply accepted.
  SceneObjectHelper::ClearChilder(nullptr);
}

class Marker : public engine::Behaviour {
public:
  const char* TypeName() const override { return "Marker"; }
};

TEST_F(SceneTest, EnsureFindsOrAddsRegisteredComponents) {
  // Ensure gets the type as text, so the name must be registered before a Marker can be made from
  // it.
  engine::ComponentRegistry::Register<Marker>("Marker");
  GameObject* obj = GameObject::Create("obj");

  engine::Component* added = SceneObjectHelper::Ensure(obj, "Marker");
  ASSERT_NE(added, nullptr);
  EXPECT_NE(dynamic_cast<Marker*>(added), nullptr);
  EXPECT_EQ(SceneObjectHelper::Ensure(obj, "Marker"), added);  // existing one, nothing added
  EXPECT_EQ(obj->GetComponents<Marker>().size(), 1u);

  EXPECT_EQ(SceneObjectHelper::Ensure(obj, "Transform"), obj->transform());
  EXPECT_EQ(SceneObjectHelper::Ensure(obj, "NoSuchType"), nullptr);
  EXPECT_EQ(SceneObjectHelper::Ensure(nullptr, "Marker"), nullptr);

  // The template form, here given a Transform, finds the component that was added by name instead
  // of making a second one.
  EXPECT_EQ(SceneObjectHelper::ForceGetComponent<Marker>(obj->transform()), added);
  GameObject* other = GameObject::Create("other");
  Marker* forced = SceneObjectHelper::ForceGetComponent<Marker>(other);
  ASSERT_NE(forced, nullptr);
  EXPECT_EQ(SceneObjectHelper::ForceGetComponent<Marker>(other), forced);
  engine::ComponentRegistry::Unregister("Marker");
}

TEST_F(HierarchyTest, ScriptsReachTheFindsAndGetFailsAsAScriptError) {
  engine::lua::LuaState state;
  state.OpenLibs();
  engine::lua::ClassBuilder<engine::Transform>(state, "Transform").Commit();
  engine::lua::ClassBuilder<GameObject>(state, "GameObject").Commit();
  // Both classes are registered before the globals below hand a Transform and a GameObject to the
  // scripts.
  BindSceneObjectHelper(state);
  state.SetGlobal("root", root_->transform());
  state.SetGlobal("rootObject", root_.get());

  EXPECT_EQ(state.DoString<Transform*>("return SceneObjectHelper.FindChilder(root, 'A.B', true)"), b_);
  EXPECT_EQ(state.DoString<Transform*>("return SceneObjectHelper.FindFrist(root, 'Target')"), deepTarget_);
  EXPECT_TRUE(state.DoString<bool>("return SceneObjectHelper.FindFrist(root, 'none') == nil"));
  // No named-node table on root: the call fails with a script error that pcall catches.
  EXPECT_TRUE(state.DoString<bool>(
      "local ok, err = pcall(SceneObjectHelper.Get, rootObject, 'Body')\n"
      "return not ok and string.find(tostring(err), 'Key[Body]', 1, true) ~= nil"));
  // A lookup in a bundle that was never loaded gives nil without a script error.
  EXPECT_TRUE(state.DoString<bool>("return SceneObjectHelper.GetObjectInABPaths('NeverLoaded', {'x'}) == nil"));
}

}  // namespace
