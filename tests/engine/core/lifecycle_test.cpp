/*
 * Follows behaviours through their life, from Awake to OnDestroy, by reading the journal that
 * Recorder writes. TakeJournal empties the journal as it returns it, so each expectation covers
 * just what happened since the last call. Most steps are single frames of FrameDriver, with fixed
 * steps kept out by a long fixed delta except where a test sets its own. The later tests also
 * cover the order of stages in a frame, scaled and real time, shutdown and a refused nested step.
 */
#include <gmock/gmock.h>

#include <stdexcept>

#include "engine/core/frame_driver.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "tests/support/engine_world.h"

using namespace engine;
using testsupport::EngineTest;
using testsupport::Recorder;
using testsupport::TakeJournal;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class LifecycleTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Long fixed steps keep FixedUpdate out of the journals unless a test asks for it.
    Time::set_fixedDeltaTime(1.0f);
  }
};

TEST_F(LifecycleTest, AwakeAndOnEnableAtAddStartOnceBeforeFirstUpdate) {
  GameObject* go = GameObject::Create("A");
  go->AddComponent<Recorder>();
  EXPECT_THAT(TakeJournal(), ElementsAre("A.Awake", "A.OnEnable"));
  FrameDriver::Step(0.1f);
  EXPECT_THAT(TakeJournal(), ElementsAre("A.Start", "A.Update", "A.LateUpdate"));
  FrameDriver::Step(0.1f);
  EXPECT_THAT(TakeJournal(), ElementsAre("A.Update", "A.LateUpdate"));
}

TEST_F(LifecycleTest, InactiveObjectDefersAwakeUntilActivated) {
  GameObject* parent = GameObject::Create("P");
  GameObject* child = GameObject::Create("C");
  child->transform()->SetParent(parent->transform());
  // The parent is switched off before the component is added, so Awake has to wait although the
  // child's own flag stays on.
  parent->SetActive(false);
  child->AddComponent<Recorder>();
  FrameDriver::Step(0.1f);
  EXPECT_THAT(TakeJournal(), IsEmpty());
  EXPECT_FALSE(child->activeInHierarchy());
  EXPECT_TRUE(child->activeSelf());

  parent->SetActive(true);
  EXPECT_THAT(TakeJournal(), ElementsAre("C.Awake", "C.OnEnable"));
  parent->SetActive(false);
  parent->SetActive(true);
  // Awake only once; the enable state follows the hierarchy.
  EXPECT_THAT(TakeJournal(), ElementsAre("C.OnDisable", "C.OnEnable"));
}

TEST_F(LifecycleTest, DisabledBehaviourIsAwokenButGetsNoStartOrUpdateUntilEnabled) {
  GameObject* go = GameObject::Create("A");
  auto behaviour = std::make_shared<Recorder>();
  // Disabled before it is attached: a component made by AddComponent would already have received
  // OnEnable.
  behaviour->set_enabled(false);
  go->AddComponentInstance(behaviour);
  EXPECT_THAT(TakeJournal(), ElementsAre("A.Awake"));
  FrameDriver::Step(0.1f);
  EXPECT_THAT(TakeJournal(), IsEmpty());
  behaviour->set_enabled(true);
  EXPECT_THAT(TakeJournal(), ElementsAre("A.OnEnable"));
  FrameDriver::Step(0.1f);
  EXPECT_THAT(TakeJournal(), ElementsAre("A.Start", "A.Update", "A.LateUpdate"));
  behaviour->set_enabled(false);
  FrameDriver::Step(0.1f);
  // Start is not repeated after the second enabling, and the frame spent disabled leaves no line.
  behaviour->set_enabled(true);
  FrameDriver::Step(0.1f);
  EXPECT_THAT(TakeJournal(), ElementsAre("A.OnDisable", "A.OnEnable", "A.Update", "A.LateUpdate"));
}

TEST_F(LifecycleTest, BehaviourAddedDuringUpdateStartsNextFrame) {
  GameObject* a = GameObject::Create("A");
  GameObject* b = GameObject::Create("B");
  // The check keeps later frames from adding another Recorder.
  a->AddComponent<Recorder>()->onUpdate = [b] {
    if (b->GetComponent<Recorder>() == nullptr) b->AddComponent<Recorder>();
  };
  TakeJournal();
  FrameDriver::Step(0.1f);
  // B's Awake and OnEnable run inside A's Update, at the moment of adding. B is left out of the
  // rest of this frame, LateUpdate included.
  EXPECT_THAT(TakeJournal(), ElementsAre("A.Start", "A.Update", "B.Awake", "B.OnEnable", "A.LateUpdate"));
  FrameDriver::Step(0.1f);
  EXPECT_THAT(TakeJournal(), ElementsAre("B.Start", "A.Update", "B.Update", "A.LateUpdate", "B.LateUpdate"));
}

TEST_F(LifecycleTest, DestroyRunsOnDisableThenOnDestroyParentFirstAtEndOfFrame) {
  GameObject* parent = GameObject::Create("P");
  GameObject* child = GameObject::Create("C");
  child->transform()->SetParent(parent->transform());
  parent->AddComponent<Recorder>();
  child->AddComponent<Recorder>();
  FrameDriver::Step(0.1f);
  TakeJournal();

  parent->GetComponent<Recorder>()->onUpdate = [parent] { Destroy(parent); };
  // The closing messages go through the tree in two rounds: OnDisable for parent and child, then
  // OnDestroy for both.
  FrameDriver::Step(0.1f);
  // The object is still updated in the frame of the request: destruction comes at its end.
  EXPECT_THAT(TakeJournal(), ElementsAre("P.Update", "C.Update", "P.LateUpdate", "C.LateUpdate", "P.OnDisable",
                                         "C.OnDisable", "P.OnDestroy", "C.OnDestroy"));
  FrameDriver::Step(0.1f);
  EXPECT_THAT(TakeJournal(), IsEmpty());
}

TEST_F(LifecycleTest, AnExceptionInOneMessageIsLoggedAndOthersStillRun) {
  GameObject* a = GameObject::Create("A");
  GameObject* b = GameObject::Create("B");
  // The Update line of A is journaled although its callback throws, and A still gets its
  // LateUpdate in the same frame.
  a->AddComponent<Recorder>()->onUpdate = [] { throw std::runtime_error("boom in update"); };
  b->AddComponent<Recorder>();
  TakeJournal();
  LogCapture log;
  FrameDriver::Step(0.1f);
  EXPECT_TRUE(log.Has(LogType::Exception, "boom in update"));
  EXPECT_THAT(TakeJournal(), ElementsAre("A.Start", "B.Start", "A.Update", "B.Update", "A.LateUpdate", "B.LateUpdate"));
}

TEST_F(LifecycleTest, ApplicationMessagesReachEnabledBehavioursAndShutdownEndsEverything) {
  GameObject* a = GameObject::Create("A");
  GameObject* off = GameObject::Create("Off");
  a->AddComponent<Recorder>();
  // Added enabled and then disabled, so it has had its OnDisable before the journal is cleared and
  // gets no second one at shutdown.
  off->AddComponent<Recorder>()->set_enabled(false);
  TakeJournal();
  FrameDriver::SetApplicationPause(true);
  FrameDriver::SetApplicationFocus(false);
  EXPECT_FALSE(Application::isFocused());
  EXPECT_TRUE(Application::isPaused());
  bool hookRan = false;
  std::uint64_t hook = FrameDriver::AddQuitHook([&] { hookRan = true; });
  // Quit reaches the disabled behaviour too, unlike Pause and Focus. It goes to both before the
  // first of them is torn down.
  FrameDriver::Shutdown();
  FrameDriver::RemoveQuitHook(hook);
  EXPECT_TRUE(hookRan);
  EXPECT_THAT(TakeJournal(), ElementsAre("A.Pause(true)", "A.Focus(false)", "A.Quit", "Off.Quit", "A.OnDisable",
                                         "A.OnDestroy", "Off.OnDestroy"));
}

// One frame with two fixed steps: every stage and message in the documented order.
TEST_F(LifecycleTest, FrameOrderWithFixedSteps) {
  // Replaces the long step from SetUp, since this test wants fixed steps.
  Time::set_fixedDeltaTime(0.02f);
  GameObject* go = GameObject::Create("A");
  auto* recorder = go->AddComponent<Recorder>();
  std::vector<std::uint64_t> tokens;
  // The inner callback captures the name by value, because the parameter is gone by the time the
  // stage runs. The tokens are kept so that the callbacks, which belong to the driver, can be
  // removed at the end.
  auto stage = [&](FrameStage s, const char* name) {
    tokens.push_back(FrameDriver::AddStage(s, [name] { testsupport::Journal().push_back(name); }));
  };
  stage(FrameStage::Input, "input");
  stage(FrameStage::Physics, "physics");
  stage(FrameStage::Triggers, "triggers");
  stage(FrameStage::Animation, "animation");
  stage(FrameStage::Tweens, "tweens");
  stage(FrameStage::Render, "render");
  stage(FrameStage::EndOfFrame, "end");
  // The lambda is called on the spot and captures nothing. Captures would live in the temporary
  // closure, which is destroyed at the end of this statement while the coroutine goes on.
  recorder->StartCoroutine([]() -> Routine {
    for (;;) {
      co_await NextFrame{};
      testsupport::Journal().push_back("routine.next");
      co_await WaitForEndOfFrame{};
      testsupport::Journal().push_back("routine.endOfFrame");
    }
  }());
  TakeJournal();

  FrameDriver::Step(0.045f);  // two fixed steps of 0.02 s
  // Physics and triggers follow each FixedUpdate, so they appear twice, while Start comes once
  // ahead of both fixed steps. The coroutine resumes after Update and again after Render.
  EXPECT_THAT(TakeJournal(),
              ElementsAre("input", "A.Start", "A.FixedUpdate", "physics", "triggers", "A.FixedUpdate", "physics",
                          "triggers", "A.Update", "routine.next", "animation", "A.LateUpdate", "tweens", "render",
                          "routine.endOfFrame", "end"));
  FrameDriver::Step(0.01f);  // the accumulator carries 0.005 s: 0.015 s, no fixed step
  EXPECT_THAT(TakeJournal(), ElementsAre("input", "A.Update", "routine.next", "animation", "A.LateUpdate", "tweens",
                                         "render", "routine.endOfFrame", "end"));
  for (auto t : tokens) FrameDriver::RemoveStage(t);
}

TEST_F(LifecycleTest, TimeIsScaledWhileUnscaledAndRealTimeAreNot) {
  double fakeClock = 10.0;
  // Real time comes from this clock alone: it stays at 10 s while the step of 0.2 s moves game
  // time by 0.1 s and unscaled time by 0.2 s.
  Time::SetRealtimeClock([&] { return fakeClock; });
  Time::set_timeScale(0.5f);
  FrameDriver::Step(0.2f);
  EXPECT_EQ(Time::frameCount(), 1);
  EXPECT_FLOAT_EQ(Time::deltaTime(), 0.1f);
  EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.2f);
  EXPECT_FLOAT_EQ(Time::time(), 0.1f);
  EXPECT_FLOAT_EQ(Time::unscaledTime(), 0.2f);
  EXPECT_FLOAT_EQ(Time::realtimeSinceStartup(), 10.0f);

  Time::set_timeScale(0.0f);
  int fixedSteps = 0;
  auto t = FrameDriver::AddStage(FrameStage::Physics, [&] { ++fixedSteps; });
  // Five seconds would be several fixed steps at normal speed; at scale 0 they add nothing to the
  // game time.
  FrameDriver::Step(5.0f);
  FrameDriver::RemoveStage(t);
  EXPECT_EQ(fixedSteps, 0);  // paused game time runs no fixed steps
  EXPECT_FLOAT_EQ(Time::time(), 0.1f);

  LogCapture log;
  // A negative scale and a fixed step of zero are each refused with an error, so the earlier
  // values, 0 and 1, remain.
  Time::set_timeScale(-1.0f);
  Time::set_fixedDeltaTime(0.0f);
  EXPECT_EQ(log.Count(LogType::Error), 2u);
  EXPECT_FLOAT_EQ(Time::timeScale(), 0.0f);
  EXPECT_FLOAT_EQ(Time::fixedDeltaTime(), 1.0f);
}

TEST_F(LifecycleTest, StepInsideAFrameIsRefused) {
  GameObject* go = GameObject::Create("A");
  // The nested call comes from inside Update, while the outer frame is still running. It logs an
  // error and returns, and the frame count of 1 shows that it did not advance time.
  go->AddComponent<Recorder>()->onUpdate = [] { FrameDriver::Step(0.1f); };
  LogCapture log;
  FrameDriver::Step(0.1f);
  EXPECT_TRUE(log.Has(LogType::Error, "FrameDriver.Step called during a frame: ignored"));
  EXPECT_EQ(Time::frameCount(), 1);
}

}  // namespace
