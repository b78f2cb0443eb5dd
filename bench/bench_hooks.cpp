// Hooks with many subscribers: the cost of a firing per subscriber, and attach/detach churn with
// its allocations, each beside a plain std::vector of std::function doing the same. The last
// lines print each figure as a ratio to its baseline.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/counting_new.h"

#include "bench/ratio_reporter.h"

#include "engine/core/object.h"
#include "host/GameLoop.h"


// Every allocation of the benchmarks (they run on the main thread) is counted.
static const bool kCountOnMainThread = (benchcount::Counting() = true);

namespace {

// Also goes into the benchmark names: Arg(kSubscribers) registers BM_FireHook/300, and main builds
// the same suffix from this constant, so both change together.
constexpr int kSubscribers = 300;

struct Subscriber {
  long ticks = 0;
  void Step() { ++ticks; }
};

// An engine object: its entries are checked for destruction at each call.
class Entity : public engine::Object {
public:
  long ticks = 0;
  void Step() { ++ticks; }
};

// kIsRate divides the count by the measured time and kInvert turns the result over, which leaves
// time per subscriber. With 1000 firings of 300 subscribers in 3 ms, that is 0.003 / 300000 s, or
// 10 ns.
void PerSubscriber(benchmark::State& state, std::size_t count) {
  state.counters["per_subscriber"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Averages over the iterations, so a single allocation in 1000 iterations shows as 0.001. Read the
// before value after the setup and call this straight after the loop, or the allocations of the
// setup and of storing other counters are counted too.
void AllocationsPer(benchmark::State& state, const char* name, long before) {
  state.counters[name] =
      static_cast<double>(benchcount::Allocations().load() - before) / static_cast<double>(state.iterations());
}

void BM_FireHook(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  // Sized once and never grown, because the delegates keep the addresses of its elements.
  std::vector<Subscriber> subs(count);
  // The hook is shared by the whole program, so it is emptied first; otherwise subscribers left
  // from elsewhere would be fired and timed as well.
  GameLoop::onUpdate.Clear();
  for (auto& s : subs) GameLoop::onUpdate.Attach(engine::Delegate<>::Bind(&s, &Subscriber::Step));

  const long before = benchcount::Allocations().load();
  for (auto _ : state) {
    GameLoop::onUpdate.Fire();
    // Makes the compiler treat the ticks as read from outside, so it can't drop or merge the
    // increments of successive firings.
    benchmark::ClobberMemory();
  }
  AllocationsPer(state, "allocs_per_fire", before);
  PerSubscriber(state, count);
  // The delegates point into subs, which dies when this function returns, while the hook lives on.
  GameLoop::onUpdate.Clear();
}
BENCHMARK(BM_FireHook)->Arg(kSubscribers)->Arg(1000);

void BM_FireHookOfEngineObjects(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<std::shared_ptr<Entity>> subs;
  // Declared after subs, so it is destroyed before the entities it refers to.
  engine::ActionList<> hook;
  for (std::size_t i = 0; i < count; ++i) {
    // Each entity has its own heap block, so the raw pointer given to the hook stays valid when
    // subs grows and moves its shared_ptrs.
    subs.push_back(std::make_shared<Entity>());
    hook.Attach(subs.back().get(), &Entity::Step);
  }
  const long before = benchcount::Allocations().load();
  for (auto _ : state) {
    hook.Fire();
    benchmark::ClobberMemory();
  }
  AllocationsPer(state, "allocs_per_fire", before);
  PerSubscriber(state, count);
}
BENCHMARK(BM_FireHookOfEngineObjects)->Arg(kSubscribers);

// Baseline: the same subscribers behind std::function, called in a loop.
void BM_FireStdFunctionVector(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<Subscriber> subs(count);
  std::vector<std::function<void()>> list;
  // The capture holds the address of the element in subs, not of the loop variable, so it stays
  // good after the loop.
  for (auto& s : subs) list.emplace_back([p = &s] { p->Step(); });
  for (auto _ : state) {
    for (const auto& fn : list) fn();
    benchmark::ClobberMemory();
  }
  PerSubscriber(state, count);
}
BENCHMARK(BM_FireStdFunctionVector)->Arg(kSubscribers)->Arg(1000);

// Baseline for the engine objects: the same heap objects behind std::function.
void BM_FireStdFunctionVectorOfEngineObjects(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<std::shared_ptr<Entity>> subs;
  std::vector<std::function<void()>> list;
  for (std::size_t i = 0; i < count; ++i) {
    subs.push_back(std::make_shared<Entity>());
    // Captures the bare pointer; subs keeps the entity alive. Unlike the hook, this call makes no
    // check for destruction.
    list.emplace_back([p = subs.back().get()] { p->Step(); });
  }
  for (auto _ : state) {
    for (const auto& fn : list) fn();
    benchmark::ClobberMemory();
  }
  PerSubscriber(state, count);
}
BENCHMARK(BM_FireStdFunctionVectorOfEngineObjects)->Arg(kSubscribers);

// The same loop written by hand over plain member-function calls, for scale.
void BM_HandWrittenLoop(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<Subscriber> subs(count);
  std::vector<Subscriber*> list;
  for (auto& s : subs) list.push_back(&s);
  for (auto _ : state) {
    // The pointers are walked in the order of subs, and Step is a direct call with no callable
    // object in between. main prints no ratio for this loop.
    for (Subscriber* s : list) s->Step();
    benchmark::ClobberMemory();
  }
  PerSubscriber(state, count);
}
BENCHMARK(BM_HandWrittenLoop)->Arg(kSubscribers)->Arg(1000);

// Churn at the end of the list: attach one subscriber, detach it again.
void BM_ChurnNewest(benchmark::State& state) {
  // One more than the list holds: the first 300 stay attached throughout, and the last is the one
  // that comes and goes.
  std::vector<Subscriber> subs(kSubscribers + 1);
  engine::ActionList<> hook;
  for (int i = 0; i < kSubscribers; ++i) hook.Attach(&subs[i], &Subscriber::Step);
  Subscriber& extra = subs.back();
  // Chooses how the subscriber is named on detaching: 0 passes the object and member function, 1
  // builds a delegate from them first. Attaching is the same in both.
  const bool byDelegate = state.range(0) != 0;
  const long before = benchcount::Allocations().load();
  for (auto _ : state) {
    // Each pass attaches and detaches the same subscriber, so every iteration starts with the same
    // 300 in the list.
    hook.Attach(&extra, &Subscriber::Step);
    if (byDelegate)
      hook.Detach(engine::Delegate<>::Bind(&extra, &Subscriber::Step));
    else
      hook.Detach(&extra, &Subscriber::Step);
    benchmark::DoNotOptimize(hook.Count());
  }
  AllocationsPer(state, "allocs_per_op", before);
}
BENCHMARK(BM_ChurnNewest)->ArgName("by_delegate")->Arg(0)->Arg(1);

void BM_ChurnNewestStdFunctionVector(benchmark::State& state) {
  std::vector<Subscriber> subs(kSubscribers + 1);
  std::vector<std::function<void()>> list;
  for (int i = 0; i < kSubscribers; ++i) list.emplace_back([p = &subs[i]] { p->Step(); });
  Subscriber* extra = &subs.back();
  // Leaves room for the 301st entry before counting starts, so the emplace_back in the loop never
  // makes the vector reallocate.
  list.reserve(kSubscribers + 1);
  const long before = benchcount::Allocations().load();
  for (auto _ : state) {
    list.emplace_back([extra] { extra->Step(); });
    // Erasing the last element moves no others, so this is the vector's cheapest removal.
    list.erase(list.end() - 1);
    benchmark::DoNotOptimize(list.size());
  }
  AllocationsPer(state, "allocs_per_op", before);
}
BENCHMARK(BM_ChurnNewestStdFunctionVector);

// Churn at the front: the oldest subscriber leaves and attaches again at the end.
void BM_ChurnOldest(benchmark::State& state) {
  std::vector<Subscriber> subs(kSubscribers);
  engine::ActionList<> hook;
  for (auto& s : subs) hook.Attach(&s, &Subscriber::Step);
  // Index of the subscriber now at the front of the list. It holds because subscribers leave in
  // the order they were attached: after subs[0] moves to the end, subs[1] is first, and after
  // subs[299] the index wraps to 0, which is at the front again.
  std::size_t next = 0;
  const long before = benchcount::Allocations().load();
  for (auto _ : state) {
    Subscriber* s = &subs[next];
    next = next + 1 == subs.size() ? 0 : next + 1;
    // Detaching before attaching keeps the subscriber from being in the list twice and brings the
    // count back to 300 after each pass.
    hook.Detach(s, &Subscriber::Step);
    hook.Attach(s, &Subscriber::Step);
    benchmark::DoNotOptimize(hook.Count());
  }
  AllocationsPer(state, "allocs_per_op", before);
}
BENCHMARK(BM_ChurnOldest);

void BM_ChurnOldestStdFunctionVector(benchmark::State& state) {
  std::vector<Subscriber> subs(kSubscribers);
  std::vector<std::function<void()>> list;
  for (auto& s : subs) list.emplace_back([p = &s] { p->Step(); });
  std::size_t next = 0;
  const long before = benchcount::Allocations().load();
  for (auto _ : state) {
    Subscriber* s = &subs[next];
    next = next + 1 == subs.size() ? 0 : next + 1;
    // The front entry is the one that calls subs[next], as both follow the same order. Erasing it
    // shifts the other 299 down by one, which is the main cost measured here.
    list.erase(list.begin());
    // The erase left the capacity as it was, so there is room for this entry without reallocating.
    list.emplace_back([s] { s->Step(); });
    benchmark::DoNotOptimize(list.size());
  }
  AllocationsPer(state, "allocs_per_op", before);
}
BENCHMARK(BM_ChurnOldestStdFunctionVector);


}  // namespace

// Initialize takes the flags it knows out of argv, so what remains is unrecognised and ends the
// program with 1. The ratios come after the run because the reporter has the figures only then.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const std::string n = "/" + std::to_string(kSubscribers);
  reporter.PrintRatio("BM_FireHook" + n, "BM_FireStdFunctionVector" + n);
  reporter.PrintRatio("BM_FireHook/1000", "BM_FireStdFunctionVector/1000");
  reporter.PrintRatio("BM_FireHookOfEngineObjects" + n, "BM_FireStdFunctionVectorOfEngineObjects" + n);
  // The ArgName given at registration is part of the benchmark's name, hence by_delegate:0 and not
  // just 0.
  reporter.PrintRatio("BM_ChurnNewest/by_delegate:0", "BM_ChurnNewestStdFunctionVector");
  reporter.PrintRatio("BM_ChurnNewest/by_delegate:1", "BM_ChurnNewestStdFunctionVector");
  reporter.PrintRatio("BM_ChurnOldest", "BM_ChurnOldestStdFunctionVector");
  return 0;
}
