/*
 * Checks coroutines that run on a behaviour. StartCoroutine runs the body at once up to its first
 * wait, and each FrameDriver::Step then advances one frame and resumes those whose wait is over.
 * The routines write to a shared list of marks, which Take empties, so each check sees only what
 * happened since the last one. LiveRoutineCount shows that finished, stopped or orphaned routines
 * leave nothing behind.
 */
#include <gmock/gmock.h>

#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/routine.h"
#include "engine/core/time.h"
#include "tests/support/engine_world.h"

using namespace engine;
using testsupport::EngineTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class Host : public ScriptBehaviour {};

// Shared at file level because the routines are free functions with no access to the fixture;
// SetUp clears it so that no marks pass from one test to the next.
std::vector<std::string> marks;

class RoutineTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    marks.clear();
    host_ = GameObject::Create("Host")->AddComponent<Host>();
  }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(marks);
    return out;
  }
  Host* host_ = nullptr;
};

// "begin" is written before the first wait and so inside StartCoroutine. Frames(2) then marks two
// frames and ends in the same step as its last mark.
Routine Frames(int n) {
  marks.push_back("begin");
  for (int i = 1; i <= n; ++i) {
    co_await NextFrame{};
    marks.push_back("frame " + std::to_string(Time::frameCount()));
  }
}

TEST_F(RoutineTest, RunsAtOnceToTheFirstWaitThenOneStepPerFrame) {
  RoutineHandle h = host_->StartCoroutine(Frames(2));
  EXPECT_THAT(Take(), ElementsAre("begin"));
  EXPECT_TRUE(h.IsRunning());
  FrameDriver::Step(0.02f);
  FrameDriver::Step(0.02f);
  EXPECT_THAT(Take(), ElementsAre("frame 1", "frame 2"));
  EXPECT_FALSE(h.IsRunning());
  EXPECT_EQ(detail::LiveRoutineCount(), 0u);
}

Routine Seconds(float s) {
  co_await WaitForSeconds{s};
  marks.push_back("after " + std::to_string(Time::frameCount()));
}

TEST_F(RoutineTest, WaitForSecondsUsesScaledTimeAndAlwaysWaitsAFrame) {
  host_->StartCoroutine(Seconds(1.0f));
  host_->StartCoroutine(Seconds(0.0f));
  // Nine steps make 0.9 s, just short of the one-second wait, while the zero wait already ended in
  // frame 1.
  for (int i = 0; i < 9; ++i) FrameDriver::Step(0.1f);
  EXPECT_THAT(Take(), ElementsAre("after 1"));  // the zero wait
  // At scale 0 a step of 5 s adds no scaled time but still counts as frame 10. The next step is
  // therefore frame 11, the number in the last mark.
  Time::set_timeScale(0.0f);
  FrameDriver::Step(5.0f);
  EXPECT_THAT(Take(), IsEmpty());
  Time::set_timeScale(1.0f);
  FrameDriver::Step(0.1f);  // ten steps of 0.1 s make the second
  EXPECT_THAT(Take(), ElementsAre("after 11"));
}

Routine Child() {
  marks.push_back("child start");
  co_await NextFrame{};
  co_await NextFrame{};
  marks.push_back("child end");
}

Routine Parent() {
  marks.push_back("parent start");
  // The child starts at once, in the same call, so both start marks appear before any step. Its
  // two waits end in frame 2, and the parent goes on in that same frame.
  co_await Child();
  marks.push_back("parent after child " + std::to_string(Time::frameCount()));
  // The condition is false in frame 2 and first true in frame 5, so the last of the six steps
  // finds nothing left to do.
  co_await WaitUntil{[] { return Time::frameCount() >= 5; }};
  marks.push_back("until " + std::to_string(Time::frameCount()));
}

TEST_F(RoutineTest, NestedRoutinesAndConditions) {
  host_->StartCoroutine(Parent());
  EXPECT_THAT(Take(), ElementsAre("parent start", "child start"));
  for (int i = 0; i < 6; ++i) FrameDriver::Step(0.02f);
  EXPECT_THAT(Take(), ElementsAre("child end", "parent after child 2", "until 5"));
}

Routine WaitFor(RoutineHandle h) {
  co_await h;
  marks.push_back("waited " + std::to_string(Time::frameCount()));
}

Routine EndOfFrame() {
  co_await WaitForEndOfFrame{};
  marks.push_back("end of frame " + std::to_string(Time::frameCount()));
}

TEST_F(RoutineTest, WaitingForAStartedRoutineAndForTheEndOfFrame) {
  RoutineHandle frames = host_->StartCoroutine(Frames(3));
  host_->StartCoroutine(WaitFor(frames));
  host_->StartCoroutine(WaitFor(RoutineHandle()));  // nothing to wait for: goes on at once
  host_->StartCoroutine(EndOfFrame());
  EXPECT_THAT(Take(), ElementsAre("begin", "waited 0"));
  for (int i = 0; i < 3; ++i) FrameDriver::Step(0.02f);
  // The end-of-frame mark comes after the ordinary step of frame 1, and the waiter resumes in
  // frame 3, the frame in which the routine it waits for ends.
  EXPECT_THAT(Take(), ElementsAre("frame 1", "end of frame 1", "frame 2", "frame 3", "waited 3"));
}

TEST_F(RoutineTest, StopOneStopAllAndWaitersOfAStoppedRoutineGoOn) {
  RoutineHandle a = host_->StartCoroutine(Frames(5));
  RoutineHandle b = host_->StartCoroutine(Frames(5));
  host_->StartCoroutine(WaitFor(a));
  // Drops the two "begin" marks so that the next check sees only what stopping causes.
  Take();
  host_->StopCoroutine(a);
  EXPECT_FALSE(a.IsRunning());
  EXPECT_TRUE(b.IsRunning());
  // The waiter resumes inside StopCoroutine itself, before any step, which is why it reports frame
  // 0.
  EXPECT_THAT(Take(), ElementsAre("waited 0"));
  FrameDriver::Step(0.02f);
  EXPECT_THAT(Take(), ElementsAre("frame 1"));
  host_->StopAllCoroutines();
  FrameDriver::Step(0.02f);
  EXPECT_THAT(Take(), IsEmpty());
  EXPECT_EQ(detail::LiveRoutineCount(), 0u);
}

// Takes a pointer because the handle does not exist until StartCoroutine returns, after the first
// part of the body has run. It must therefore be read after the first wait; before that it would
// still be empty.
Routine StopsItself(Host* host, RoutineHandle* self) {
  marks.push_back("before");
  co_await NextFrame{};
  // Stopping from inside does not cut the body off. It runs on to its next co_await and ends
  // there, so "never" is not reached.
  host->StopCoroutine(*self);
  marks.push_back("rest of this step");
  co_await NextFrame{};
  marks.push_back("never");
}

TEST_F(RoutineTest, ARoutineStoppingItselfEndsAtItsNextWait) {
  RoutineHandle self;
  self = host_->StartCoroutine(StopsItself(host_, &self));
  FrameDriver::Step(0.02f);
  FrameDriver::Step(0.02f);
  EXPECT_THAT(Take(), ElementsAre("before", "rest of this step"));
  EXPECT_EQ(detail::LiveRoutineCount(), 0u);
}

TEST_F(RoutineTest, RoutinesDieWithTheirBehaviourAndOnDeactivation) {
  RoutineHandle h = host_->StartCoroutine(Frames(5));
  host_->gameObject()->SetActive(false);
  EXPECT_FALSE(h.IsRunning());
  LogCapture log;
  // A refused start returns a handle that tests as false and logs an error naming the object.
  EXPECT_FALSE(host_->StartCoroutine(Frames(1)));
  EXPECT_TRUE(log.Has(LogType::Error, "Coroutine couldn't be started because the game object 'Host' is inactive!"));

  host_->gameObject()->SetActive(true);
  h = host_->StartCoroutine(Frames(5));
  Take();
  // Destroy is deferred: the host lasts through the coming step, and its routine ends with it.
  Destroy(host_);
  FrameDriver::Step(0.02f);  // the routine still steps in the frame of the request
  EXPECT_THAT(Take(), ElementsAre("frame 1"));
  EXPECT_FALSE(h.IsRunning());
  FrameDriver::Step(0.02f);
  EXPECT_THAT(Take(), IsEmpty());
  EXPECT_EQ(detail::LiveRoutineCount(), 0u);
}

Routine Throws() {
  // The wait puts the throw inside a later Step and not inside StartCoroutine, so it is the frame
  // loop that has to contain it.
  co_await NextFrame{};
  throw std::runtime_error("routine failed");
}

TEST_F(RoutineTest, AnExceptionEndsTheRoutineAndIsLogged) {
  RoutineHandle h = host_->StartCoroutine(Throws());
  LogCapture log;
  FrameDriver::Step(0.02f);
  EXPECT_TRUE(log.Has(LogType::Exception, "routine failed"));
  EXPECT_FALSE(h.IsRunning());
}

TEST_F(RoutineTest, DestroyingTheHostFromInsideItsRoutineIsSafe) {
  // The host is passed as a parameter and not captured. Parameters are copied into the coroutine's
  // own frame, while captures would live in the temporary lambda, which is gone once this
  // statement ends.
  host_->StartCoroutine([](Host* h) -> Routine {
    co_await NextFrame{};
    // The host dies while its routine is on the stack. The body may run on to the next wait, but
    // must not use h again; the marks it writes do not belong to the host.
    DestroyImmediate(h->gameObject());
    marks.push_back("still running");
    co_await NextFrame{};
    marks.push_back("never");
  }(host_));
  FrameDriver::Step(0.02f);
  FrameDriver::Step(0.02f);
  EXPECT_THAT(Take(), ElementsAre("still running"));
  EXPECT_EQ(detail::LiveRoutineCount(), 0u);
}

}  // namespace
