#include "engine/core/task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace engine {
namespace {

struct Tracer {
  std::vector<std::string>* log;
  std::string name;
  ~Tracer() { log->push_back("~" + name); }
};

Task<int> Doubled(Task<int> input, std::vector<std::string>* log) {
  Tracer t{log, "doubled"};
  int v = co_await input;
  log->push_back("resumed");
  co_return v * 2;
}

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

  source.TrySetResult(21);
  EXPECT_TRUE(chain.IsCompleted());
  EXPECT_EQ(out, 42);
  // The inner coroutine's locals are destroyed before the awaiting coroutine goes on.
  EXPECT_EQ(log, (std::vector<std::string>{"resumed", "~doubled", "chain done"}));
  EXPECT_FALSE(source.TrySetResult(1));
}

TEST(Task, AnExceptionFaultsEveryAwaiterUpTheChain) {
  std::vector<std::string> log;
  TaskCompletionSource<int> source;
  int out = 0;
  Task<void> chain = Chain(source.GetTask(), &log, &out);
  source.TrySetException(std::make_exception_ptr(std::runtime_error("gone")));
  ASSERT_TRUE(chain.IsFaulted());
  EXPECT_THROW(chain.Result(), std::runtime_error);
  EXPECT_EQ(log, (std::vector<std::string>{"~doubled"}));
}

TEST(Task, AwaitingACompletedTaskDoesNotSuspend) {
  std::vector<std::string> log;
  TaskCompletionSource<int> source;
  source.TrySetResult(5);
  int out = 0;
  Task<void> chain = Chain(source.GetTask(), &log, &out);
  EXPECT_TRUE(chain.IsCompleted());
  EXPECT_EQ(out, 10);
  int continued = 0;
  chain.ContinueWith([&] { ++continued; });
  EXPECT_EQ(continued, 1);
}

}  // namespace
}  // namespace engine
