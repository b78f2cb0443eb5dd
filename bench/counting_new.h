#pragma once
// Replaces the global operator new of the benchmark program that includes this header (include it
// in one file of the program only): every allocation made while `benchcount::Counting()` is on,
// on that thread (off until switched on), is counted in `benchcount::Allocations()`.

#include <atomic>
#include <cstdlib>
#include <new>

namespace benchcount {

inline std::atomic<long>& Allocations() {
  static std::atomic<long> count{0};
  return count;
}

inline bool& Counting() {
  thread_local bool on = false;
  return on;
}

}  // namespace benchcount

void* operator new(std::size_t size) {
  if (benchcount::Counting()) benchcount::Allocations().fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The replacement pair allocates with malloc, so free is the matching release (GCC cannot see
// through the replacement and warns).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
