/*
 * Checks an operation that polls a function each time a hook fires and hands the answer to a Task.
 * Start puts one entry on the hook, or uses the one Attach left there, and each firing then polls
 * until there is an answer. The entry leaves the hook before the task completes, so a continuation
 * may restart or destroy the operation. In each test the hook is declared before the operation, so
 * it is still alive when the operation is destroyed.
 */
#include "engine/core/polled_operation.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {
namespace {

using Hook = ActionList<>;

TEST(PolledOperation, PollsEachFiringThenLeavesTheHookBeforeCompleting) {
  Hook hook;
  PolledOperation<std::string> op;
  int polls = 0;
  Task<std::string> task = op.Start(hook, [&]() -> std::optional<std::string> {
    // An empty optional means "not yet". The first two firings return it and the third gives the
    // answer.
    if (++polls < 3) return std::nullopt;
    return "done";
  });
  EXPECT_EQ(polls, 0) << "the first poll is at the first firing";
  // Both start at values the test does not expect, so a continuation that never ran would fail the
  // checks below.
  std::size_t hookSizeAtCompletion = 99;
  bool attachedAtCompletion = true;
  task.ContinueWith([&] {
    hookSizeAtCompletion = hook.Count();
    attachedAtCompletion = op.attached();
  });
  hook.Fire();
  hook.Fire();
  EXPECT_FALSE(task.IsCompleted());
  EXPECT_TRUE(op.running());
  hook.Fire();
  ASSERT_TRUE(task.IsCompleted());
  EXPECT_EQ(task.Result(), "done");
  EXPECT_EQ(hookSizeAtCompletion, 0u);
  EXPECT_FALSE(attachedAtCompletion);
  EXPECT_FALSE(op.running());
  // With the entry gone, a fourth firing polls nothing and the count stays at 3.
  hook.Fire();
  EXPECT_EQ(polls, 3);

  PolledOperation<void> plain;
  bool ready = false;
  // The void form has no value to return, so its poll answers with a bool: false keeps waiting and
  // true completes the task.
  Task<void> done = plain.Start(hook, [&] { return ready; });
  hook.Fire();
  EXPECT_FALSE(done.IsCompleted());
  ready = true;
  hook.Fire();
  EXPECT_TRUE(done.IsCompleted());
  EXPECT_FALSE(done.IsFaulted());
  EXPECT_TRUE(hook.Empty());
}

TEST(PolledOperation, AFailingPollFaultsTheTaskAndNotTheFiring) {
  Hook hook;
  PolledOperation<int> op;
  Task<int> task = op.Start(hook, []() -> std::optional<int> { throw std::runtime_error("request broke"); });
  int later = 0;
  // Attached after the operation, so it runs after the throwing poll in the same firing. It shows
  // that the exception did not cut the firing short.
  hook.Attach(Hook::Callback::Keyed(&later, [&] { ++later; }));
  EXPECT_NO_THROW(hook.Fire());
  EXPECT_EQ(later, 1);
  ASSERT_TRUE(task.IsFaulted());
  EXPECT_THROW(task.Result(), std::runtime_error);
  // The one entry left is the callback above; the failed operation has removed its own.
  EXPECT_EQ(hook.Count(), 1u);

  // A null poll gives a task that is already faulted, and nothing is attached. The same operation
  // can be started again after its earlier failure.
  Task<int> empty = op.Start(hook, nullptr);
  EXPECT_TRUE(empty.IsFaulted());
  EXPECT_FALSE(op.attached());
}

TEST(PolledOperation, AttachedBeforeStartItWaitsWithoutPolling) {
  Hook hook;
  PolledOperation<int> op;
  op.Attach(hook);
  op.Attach(hook);  // once only
  EXPECT_EQ(hook.Count(), 1u);
  hook.Fire();
  EXPECT_TRUE(op.attached());
  EXPECT_FALSE(op.running());
  Task<int> task = op.Start(hook, [] { return std::optional<int>(7); });
  EXPECT_EQ(hook.Count(), 1u) << "the entry already on the hook is used";
  hook.Fire();
  EXPECT_EQ(task.Result(), 7);
  EXPECT_TRUE(hook.Empty());

  // After completing, the operation can be attached again, and Stop removes the entry even though
  // no poll was ever started.
  op.Attach(hook);
  op.Stop();
  EXPECT_TRUE(hook.Empty());
}

// Leaving while the hook fires, in every way a caller can: the firing's own entry for the
// operation must then do nothing (and touch nothing: the build runs with ASan).
TEST(PolledOperation, LeavingWhileTheHookFiresIsHarmless) {
  enum class How { StopFromEarlierCallback, DestroyFromEarlierCallback, DestroyFromContinuation, StopFromPoll,
                   DestroyFromPoll };
  struct Case {
    const char* name;
    How how;
    bool completes;  // the task completes (the answer was given before the operation went)
  };
  const Case cases[] = {
      {"stopped by an earlier callback", How::StopFromEarlierCallback, false},
      {"destroyed by an earlier callback", How::DestroyFromEarlierCallback, false},
      {"destroyed by its own continuation", How::DestroyFromContinuation, true},
      {"stopped by its own poll", How::StopFromPoll, false},
      {"destroyed by its own poll", How::DestroyFromPoll, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hook hook;
    // Held by pointer so that a callback, the poll or the continuation can destroy it in the
    // middle of a firing.
    auto op = std::make_unique<PolledOperation<int>>();
    int polls = 0;
    int after = 0;
    // Attached before Start, so it runs ahead of the operation's entry. The operation is then gone
    // before its turn in that same firing, and the poll must not run.
    if (c.how == How::StopFromEarlierCallback || c.how == How::DestroyFromEarlierCallback) {
      hook.Attach(Hook::Callback::Keyed(&op, [&] {
        if (c.how == How::StopFromEarlierCallback) op->Stop();
        else op.reset();
      }));
    }
    Task<int> task = op->Start(hook, [&]() -> std::optional<int> {
      ++polls;
      // The poll still returns 5 after stopping or destroying its operation. That answer is
      // dropped and the task stays incomplete.
      if (c.how == How::StopFromPoll) op->Stop();
      if (c.how == How::DestroyFromPoll) op.reset();
      return 5;
    });
    if (c.how == How::DestroyFromContinuation) task.ContinueWith([&] { op.reset(); });
    hook.Attach(Hook::Callback::Keyed(&after, [&] { ++after; }));

    hook.Fire();
    // The second firing would reach an entry left behind. An earlier callback also repeats its
    // Stop or reset here, on an operation that has already left.
    hook.Fire();
    EXPECT_EQ(after, 2) << "the rest of each firing ran";
    EXPECT_EQ(task.IsCompleted(), c.completes);
    const bool polledOnce = c.how == How::StopFromPoll || c.how == How::DestroyFromPoll || c.completes;
    EXPECT_EQ(polls, polledOnce ? 1 : 0);
    // Two entries remain when an earlier callback was attached, that one and the counter;
    // otherwise only the counter.
    EXPECT_EQ(hook.Count(), c.how == How::StopFromEarlierCallback || c.how == How::DestroyFromEarlierCallback ? 2u : 1u)
        << "the operation's entry is gone";
  }
}

TEST(PolledOperation, StartedAgainFromItsContinuationItPollsFromTheNextFiring) {
  Hook hook;
  PolledOperation<int> op;
  std::vector<std::string> trace;
  Task<int> second;
  Task<int> first = op.Start(hook, [&] {
    trace.push_back("poll first");
    return std::optional<int>(1);
  });
  // Runs inside the first firing, so the operation joins the hook again while the hook is still
  // going through its entries. The new poll must wait for the next firing, or one Fire would run
  // both.
  first.ContinueWith([&] {
    second = op.Start(hook, [&] {
      trace.push_back("poll second");
      return std::optional<int>(2);
    });
  });
  hook.Fire();
  EXPECT_EQ(trace, std::vector<std::string>{"poll first"});
  ASSERT_TRUE(second.Valid());
  EXPECT_FALSE(second.IsCompleted());
  hook.Fire();
  EXPECT_EQ(second.Result(), 2);
  EXPECT_EQ(trace, (std::vector<std::string>{"poll first", "poll second"}));
  EXPECT_TRUE(hook.Empty());
}

}  // namespace
}  // namespace engine
