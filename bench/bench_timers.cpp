// One step of a timer set holding 1,000 timers, and the add-fire-remove cycle that entities use
// for one-shot timers (which should not allocate once the pool is warm).

#include <benchmark/benchmark.h>

#include "host/TimerSpawnHelp.h"

namespace {

void BM_TimerStep1000(benchmark::State& state) {
  TimeManager::TimerSpawnHelp set;
  long calls = 0;
  for (int i = 0; i < 1000; ++i) {
    // A mix of every-step timers and timers due every few steps.
    set.AddTimer(static_cast<float>(i % 4) * 0.02f, i, [&calls](int) { ++calls; });
  }
  set.Update(0.0f);
  for (auto _ : state) {
    set.Update(1.0f / 60.0f);
  }
  benchmark::DoNotOptimize(calls);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_TimerStep1000);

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

BENCHMARK_MAIN();
