/*
 * Destroys objects at once, at the end of the frame or after a delay, and checks what is still
 * reachable at each point. Handles serve as the probes because they turn null when their object is
 * destroyed, where a raw pointer would tell nothing. Deferred requests take effect only when
 * FrameDriver::Step runs, so the checks before and after a step show both sides of the same
 * request. The journal written by the Recorders gives the order of the messages sent on the way.
 */
#include <gmock/gmock.h>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "tests/support/engine_world.h"

using namespace engine;
using testsupport::EngineTest;
using testsupport::Recorder;
using testsupport::TakeJournal;
using ::testing::ElementsAre;

namespace {

using DestroyTest = EngineTest;

// Holds handles, not pointers, since the tests read them after the objects have gone.
struct Tree {
  Handle<GameObject> root, child, grandchild;
  Handle<Recorder> rootBehaviour, grandchildBehaviour;
};

// Links a chain of three objects and puts a Recorder on the first and last only. Child has none,
// so it never shows up in a journal.
Tree MakeTree() {
  GameObject* root = GameObject::Create("Root");
  GameObject* child = GameObject::Create("Child");
  GameObject* grandchild = GameObject::Create("Grandchild");
  child->transform()->SetParent(root->transform());
  grandchild->transform()->SetParent(child->transform());
  Tree t;
  t.root = Handle<GameObject>::From(root);
  t.child = Handle<GameObject>::From(child);
  t.grandchild = Handle<GameObject>::From(grandchild);
  t.rootBehaviour = Handle<Recorder>::From(root->AddComponent<Recorder>());
  t.grandchildBehaviour = Handle<Recorder>::From(grandchild->AddComponent<Recorder>());
  return t;
}

TEST_F(DestroyTest, DeferredDestroyKeepsTheTreeAliveUntilTheEndOfTheFrame) {
  Tree t = MakeTree();
  // This only files the request: until the step below, the whole tree can still be found by name.
  Destroy(t.root.get());
  EXPECT_TRUE(t.root);
  EXPECT_TRUE(t.grandchildBehaviour);
  EXPECT_EQ(GameObject::Find("Grandchild"), t.grandchild.get());
  FrameDriver::Step(0.02f);
  EXPECT_FALSE(t.root);
  EXPECT_FALSE(t.child);
  EXPECT_FALSE(t.grandchild);
  EXPECT_FALSE(t.rootBehaviour);
  EXPECT_FALSE(t.grandchildBehaviour);
  EXPECT_EQ(GameObject::Find("Grandchild"), nullptr);
  EXPECT_EQ(SceneManager::GetActiveScene()->rootCount(), 0);
}

TEST_F(DestroyTest, ImmediateDestroyOfAChildLeavesTheParent) {
  Tree t = MakeTree();
  // Drops the Awake and OnEnable lines of the setup, so the next journal holds the destruction
  // alone.
  TakeJournal();
  DestroyImmediate(t.child.get());
  EXPECT_FALSE(t.child);
  EXPECT_FALSE(t.grandchild);
  EXPECT_FALSE(t.grandchildBehaviour);
  EXPECT_TRUE(t.root);
  EXPECT_EQ(t.root->transform()->childCount(), 0);
  EXPECT_THAT(TakeJournal(), ElementsAre("Grandchild.OnDisable", "Grandchild.OnDestroy"));
  // Handles stay null after the memory is released, and destroying again is harmless.
  FrameDriver::Step(0.02f);
  EXPECT_FALSE(t.child);
  // The handle is null by now, so this passes a null pointer just like the call after it.
  DestroyImmediate(t.child.get());
  Destroy(nullptr);
}

TEST_F(DestroyTest, DestroyingAComponentRemovesOnlyIt) {
  GameObject* go = GameObject::Create("A");
  auto* first = go->AddComponent<Recorder>();
  auto* second = go->AddComponent<Recorder>();
  Handle<Recorder> h = Handle<Recorder>::From(first);
  TakeJournal();
  Destroy(first);
  // With two Recorders on the object, the lookup returns the first one for as long as it lives and
  // the second one afterwards.
  EXPECT_EQ(go->GetComponent<Recorder>(), first);
  FrameDriver::Step(0.02f);
  EXPECT_FALSE(h);
  EXPECT_EQ(go->GetComponent<Recorder>(), second);
  EXPECT_EQ(go->GetComponents<Recorder>().size(), 1u);
  EXPECT_FALSE(go->IsDestroyed());

  LogCapture log;
  // An object cannot lose its transform: the request logs one error and changes nothing.
  DestroyImmediate(go->transform());
  EXPECT_EQ(log.Count(LogType::Error), 1u);
  EXPECT_NE(go->transform(), nullptr);
  EXPECT_FALSE(go->IsDestroyed());
}

TEST_F(DestroyTest, DelayedDestroyWaitsForScaledTime) {
  GameObject* go = GameObject::Create("A");
  Handle<GameObject> h = Handle<GameObject>::From(go);
  // The delay counts game time: 0.3 s pass, then a full second at scale 0 adds nothing, then
  // another 0.3 s make 0.6 s and exceed the 0.5 s.
  Destroy(go, 0.5f);
  FrameDriver::Step(0.3f);
  EXPECT_TRUE(h);
  Time::set_timeScale(0.0f);
  FrameDriver::Step(1.0f);
  EXPECT_TRUE(h);
  Time::set_timeScale(1.0f);
  FrameDriver::Step(0.3f);
  EXPECT_FALSE(h);
}

TEST_F(DestroyTest, DestroyingAnObjectFromItsOwnUpdateIsSafe) {
  GameObject* go = GameObject::Create("A");
  auto* r = go->AddComponent<Recorder>();
  // The running callable is a member of the component it destroys, so the component's memory has
  // to outlast the call.
  r->onUpdate = [r] {
    DestroyImmediate(r->gameObject());
    // Still readable for the rest of the frame.
    EXPECT_TRUE(r->IsDestroyed());
    EXPECT_EQ(r->gameObject()->name(), "A");
  };
  FrameDriver::Step(0.02f);
  FrameDriver::Step(0.02f);
  EXPECT_EQ(SceneManager::GetActiveScene()->rootCount(), 0);
}

TEST_F(DestroyTest, ObjectsAddedToADestroyedObjectAreRefused) {
  GameObject* go = GameObject::Create("A");
  GameObject* other = GameObject::Create("B");
  DestroyImmediate(go);
  LogCapture log;
  EXPECT_EQ(go->AddComponent<Recorder>(), nullptr);
  // Parenting to a destroyed object leaves the child without a parent. This and the refused
  // component each log one error.
  other->transform()->SetParent(go->transform());
  EXPECT_EQ(other->transform()->parent(), nullptr);
  EXPECT_EQ(log.Count(LogType::Error), 2u);
}

}  // namespace
