/*
 * Tests Task and TaskCompletionSource, the coroutine types behind asynchronous engine calls. Most
 * tests build a chain in which Chain awaits Doubled, which awaits a task completed by hand, and
 * then follow a result or an exception up through it. The shared log records the order of
 * resumption and of frame destruction. The later tests attach throwing continuations and check
 * that the error ends in the engine log while the other waiters still run.
 */
#include "engine/core/task.h"

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/core/script_error.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {
namespace {

// Logs its own destruction, which makes the moment a coroutine's locals die visible in the log.
struct Tracer {
  std::vector<std::string>* log;
  std::string name;
  ~Tracer() { log->push_back("~" + name); }
};

// The tracer lives in the coroutine frame across the co_await, so "~doubled" appears on return and
// also when the awaited task throws.
Task<int> Doubled(Task<int> input, std::vector<std::string>* log) {
  Tracer t{log, "doubled"};
  int v = co_await input;
  log->push_back("resumed");
  co_return v * 2;
}

// Writes through out only after Doubled has delivered, so out keeps its 0 while the chain waits or
// when it fails.
Task<void> Chain(Task<int> input, std::vector<std::string>* log, int* out) {
  *out = co_await Doubled(input, log);
  log->push_back("chain done");
}

TEST(Task, ContinuationsRunInsideTheCompletionAfterTheFrameIsGone) {
  std::vector<std::string> log;
  TaskCompletionSource<int> source;
  int out = 0;
  Task<void> chain = Chain(source.GetTask(), &log, &out);
  EXPECT_FALSE(chain.IsCompleted());
  EXPECT_TRUE(log.empty());

  // Runs the whole chain before it returns: 21 resumes Doubled, which gives 42 to Chain, which
  // completes.
  source.TrySetResult(21);
  EXPECT_TRUE(chain.IsCompleted());
  EXPECT_EQ(out, 42);
  // The inner coroutine's locals are destroyed before the awaiting coroutine goes on.
  EXPECT_EQ(log, (std::vector<std::string>{"resumed", "~doubled", "chain done"}));
  // A task completes once; later attempts return false.
  EXPECT_FALSE(source.TrySetResult(1));
}

TEST(Task, AnExceptionFaultsEveryAwaiterUpTheChain) {
  std::vector<std::string> log;
  TaskCompletionSource<int> source;
  int out = 0;
  Task<void> chain = Chain(source.GetTask(), &log, &out);
  source.TrySetException(std::make_exception_ptr(std::runtime_error("gone")));
  ASSERT_TRUE(chain.IsFaulted());
  // Result rethrows the stored exception with its own type.
  EXPECT_THROW(chain.Result(), std::runtime_error);
  // co_await threw inside Doubled, so "resumed" and "chain done" are missing, but unwinding still
  // destroyed the tracer.
  EXPECT_EQ(log, (std::vector<std::string>{"~doubled"}));
}

TEST(Task, AwaitingACompletedTaskDoesNotSuspend) {
  std::vector<std::string> log;
  TaskCompletionSource<int> source;
  source.TrySetResult(5);
  int out = 0;
  Task<void> chain = Chain(source.GetTask(), &log, &out);
  // Nothing had to resume it: the coroutines start at the call and run straight through, 5 giving
  // 10.
  EXPECT_TRUE(chain.IsCompleted());
  EXPECT_EQ(out, 10);
  int continued = 0;
  chain.ContinueWith([&] { ++continued; });
  // On a task that is already complete the continuation runs inside ContinueWith.
  EXPECT_EQ(continued, 1);
}

// A throwing continuation reaches neither the completer nor the other continuations: it is
// logged as an exception entry (with a script error's traceback) and the rest still run.
TEST(Task, AThrowingContinuationIsLoggedAndTheOthersStillRun) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    const char* message;
    const char* stackTrace;
  };
  // Three kinds of throw: one with a message, one that also carries a traceback, and an int, which
  // has no text and is logged as unknown.
  const Case cases[] = {
      {"std exception", [] { throw std::runtime_error("waiter broke"); }, "Task: a continuation failed: waiter broke", ""},
      {"script error", [] { throw ScriptError("script waiter broke", "stack traceback:\n\tui.lua:7"); },
       "Task: a continuation failed: script waiter broke", "stack traceback:\n\tui.lua:7"},
      {"anything else", [] { throw 42; }, "Task: a continuation failed: unknown exception", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so the count of one exception is not mixed with earlier cases.
    LogCapture log;
    std::vector<std::string> ran;
    TaskCompletionSource<int> source;
    Task<int> task = source.GetTask();
    task.ContinueWith([&] { ran.push_back("first"); });
    task.ContinueWith(c.fail);
    task.ContinueWith([&] { ran.push_back("third"); });
    std::vector<std::string> awaited;
    int out = 0;
    Task<void> chain = Chain(task, &awaited, &out);  // a coroutine waits behind the failing one

    // The continuation's exception must not come out of the completing call, which still reports
    // success.
    EXPECT_NO_THROW(EXPECT_TRUE(source.TrySetResult(4)));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "third"}));
    EXPECT_TRUE(chain.IsCompleted());
    // The coroutine queued behind the failing continuation was resumed too: 4 doubled is 8.
    EXPECT_EQ(out, 8);
    ASSERT_EQ(log.Count(LogType::Exception), 1u);
    EXPECT_EQ(log.entries().back().message, c.message);
    EXPECT_EQ(log.entries().back().stackTrace, c.stackTrace);
    EXPECT_EQ(task.Result(), 4) << "the task itself completed normally";

    // Added after the completion, it runs at once, and still does not throw at its caller.
    log.Clear();
    EXPECT_NO_THROW(task.ContinueWith(c.fail));
    EXPECT_EQ(log.Count(LogType::Exception), 1u);
  }
}

TEST(Task, AThrowingContinuationInsideACoroutinesCompletionDoesNotEndTheProcess) {
  // The coroutine's final step completes its task from a noexcept context.
  LogCapture log;
  std::vector<std::string> trace;
  TaskCompletionSource<int> source;
  int out = 0;
  Task<void> chain = Chain(source.GetTask(), &trace, &out);
  int after = 0;
  // Attached to the coroutine's own task, so it runs during that final step; an exception escaping
  // there would call std::terminate.
  chain.ContinueWith([] { throw std::runtime_error("late waiter broke"); });
  chain.ContinueWith([&] { ++after; });
  source.TrySetResult(1);
  EXPECT_TRUE(chain.IsCompleted());
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(log.Has(LogType::Exception, "Task: a continuation failed: late waiter broke"));
}

}  // namespace
}  // namespace engine
