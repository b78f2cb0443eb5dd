// Interval timers: one step of a set of 1,000 and 10,000 timers beside a plain loop over the same
// timers (a vector of structs with the same due test and callback); 64 removals and additions
// under running ids with 1,000 and 10,000 timers running, beside the step alone; and the
// add-fire-remove cycle that entities use for one-shot timers (which should not allocate once
// the pool is warm).
//
// The two steps are functions of their own so that an instruction count can be taken per step:
//   valgrind --tool=callgrind --toggle-collect='*SetStep*' --toggle-collect='*PlainStep*'
//     bench_timers --benchmark_filter='Step/|Loop/'
// then callgrind_annotate --inclusive=yes: each function's Ir over its call count.

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "host/TimerSpawnHelp.h"

namespace {

// A mix of every-step timers and timers due every few steps.
float IntervalOf(int i) { return static_cast<float>(i % 4) * 0.02f; }
constexpr float kDelta = 1.0f / 60.0f;

[[gnu::noinline]] void SetStep(TimeManager::TimerSpawnHelp& set) { set.Update(kDelta); }

void BM_TimerStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TimeManager::TimerSpawnHelp set;
  long calls = 0;
  for (int i = 0; i < n; ++i) set.AddTimer(IntervalOf(i), i, [&calls](int) { ++calls; });
  set.Update(0.0f);
  for (auto _ : state) SetStep(set);
  benchmark::DoNotOptimize(calls);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TimerStep)->Arg(1000)->Arg(10000);

// The same timers written by hand: no queues, no pool, no reentry guards.
struct PlainTimer {
  float interval;
  int number;
  std::function<void(int)> sender;
  float current = 0;
};

[[gnu::noinline]] void PlainStep(std::vector<PlainTimer>& timers) {
  for (PlainTimer& t : timers) {
    if (t.interval <= t.current) {
      t.current = 0;
      t.sender(t.number);
    }
    t.current += kDelta;
  }
}

void BM_PlainTimerLoop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  long calls = 0;
  std::vector<PlainTimer> timers;
  for (int i = 0; i < n; ++i) timers.push_back({IntervalOf(i), i, [&calls](int) { ++calls; }});
  for (auto _ : state) {
    PlainStep(timers);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(calls);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainTimerLoop)->Arg(1000)->Arg(10000);

// 64 running ids each removed and added again, then the step that applies them (timers of a long
// interval, so the step itself only counts). Beside BM_TimerStepOfLongTimers, the same step with
// nothing queued: the difference is the cost of the 128 operations.
constexpr int kChanges = 64;

void FillLong(TimeManager::TimerSpawnHelp& set, int n) {
  for (int i = 0; i < n; ++i) set.AddTimer(1e9f, i, [](int) {});
  set.Update(0.0f);
}

void BM_TimerRemoveAndAdd64(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TimeManager::TimerSpawnHelp set;
  FillLong(set, n);
  int next = 0;
  for (auto _ : state) {
    for (int k = 0; k < kChanges; ++k) {
      const int id = next;
      next = (next + 7919) % n;  // spread over the whole list
      set.RemoveTimer(id);
      set.AddTimer(1e9f, id, [](int) {});
    }
    set.Update(0.0f);
  }
  state.SetItemsProcessed(state.iterations() * kChanges * 2);
}
BENCHMARK(BM_TimerRemoveAndAdd64)->Arg(1000)->Arg(10000);

void BM_TimerStepOfLongTimers(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TimeManager::TimerSpawnHelp set;
  FillLong(set, n);
  for (auto _ : state) set.Update(0.0f);
}
BENCHMARK(BM_TimerStepOfLongTimers)->Arg(1000)->Arg(10000);

void BM_TimerOneShotCycle(benchmark::State& state) {
  TimeManager::TimerSpawnHelp set;
  for (auto _ : state) {
    set.AddTimer(0.0f, 7, [&set](int id) { set.RemoveTimer(id); });
    set.Update(0.016f);  // becomes active and fires
    set.Update(0.016f);  // removed and pooled
  }
}
BENCHMARK(BM_TimerOneShotCycle);

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const char* n : {"1000", "10000"}) {
    pairs.push_back({std::string("BM_TimerStep/") + n, std::string("BM_PlainTimerLoop/") + n});
    pairs.push_back({std::string("BM_TimerRemoveAndAdd64/") + n, std::string("BM_TimerStepOfLongTimers/") + n});
  }
  return bench::RunWithRatios(argc, argv, pairs);
}
