// Firing a per-frame hook with many subscribers: cost per subscriber and allocations per firing.

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "host/GameLoop.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The replacement pair allocates with malloc, so free is the matching release (GCC cannot see
// through the replacement and warns).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Subscriber {
  long ticks = 0;
  void Step() { ++ticks; }
};

void BM_FireHook(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<Subscriber> subs(count);
  GameLoop::onUpdate.Clear();
  for (auto& s : subs) GameLoop::onUpdate.Attach(engine::Delegate<>::Bind(&s, &Subscriber::Step));

  const long before = g_allocations.load();
  for (auto _ : state) {
    GameLoop::onUpdate.Fire();
    benchmark::ClobberMemory();
  }
  const long allocations = g_allocations.load() - before;
  state.counters["allocs_per_fire"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.counters["per_subscriber"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  GameLoop::onUpdate.Clear();
}
BENCHMARK(BM_FireHook)->Arg(1000);

// The same loop written by hand over plain member-function pointers, for scale.
void BM_HandWrittenLoop(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<Subscriber> subs(count);
  std::vector<Subscriber*> list;
  for (auto& s : subs) list.push_back(&s);
  for (auto _ : state) {
    for (Subscriber* s : list) s->Step();
    benchmark::ClobberMemory();
  }
  state.counters["per_subscriber"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HandWrittenLoop)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
