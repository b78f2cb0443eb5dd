/*
 * Measures elapsed time by storing clock readings under names and logging the difference when the
 * matching end is called. Named and paired timers share one table of start times, while the
 * unnamed timer has a single slot that each new start overwrites. Every reading passes through one
 * replaceable clock.
 */
#include "devtests/TestProfile.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "engine/core/log.h"

namespace {

std::function<double()>& Clock() {
  static std::function<double()> clock;
  return clock;
}

TestProfile instance;

}  // namespace

TestProfile* TestProfile::GetInstance() { return &instance; }

void TestProfile::SetClockForTests(std::function<double()> clock) { Clock() = std::move(clock); }

double TestProfile::Now() {
  if (Clock()) return Clock()();
  using namespace std::chrono;
  // Counting microseconds before dividing keeps fractions of a millisecond.
  return static_cast<double>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
}

double TestProfile::Seconds(double startMs, double endMs) {
  const double seconds = (endMs - startMs) / 1000.0;
  // Two decimals, halves to even: round at a scale where the binary error of the input does not
  // tip a half.
  const double scaled = seconds * 100.0;
  const double floor = std::floor(scaled);
  const double frac = scaled - floor;
  double rounded;
  // An exact half goes to the even neighbour: 125 ms gives 12.5 and so 0.12, 375 ms gives 37.5 and
  // so 0.38.
  if (std::fabs(frac - 0.5) < 1e-9) rounded = std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
  else rounded = std::round(scaled);
  return rounded / 100.0;
}

std::string TestProfile::Text(double value) {
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  // to_chars writes no terminating null, so the length comes from result.ptr.
  return std::string(buffer, result.ptr);
}

void TestProfile::Start(const std::string& flag) { testDict[flag] = Now(); }

void TestProfile::End(const std::string& flag) {
  const auto it = testDict.find(flag);
  if (it == testDict.end()) throw std::out_of_range("TestProfile.End: the flag '" + flag + "' was never started");
  // Read before logging, so the log calls are not timed. The entry stays, and a flag can be ended
  // repeatedly.
  const double now = Now();
  engine::Debug::Log("startTime=" + Text(it->second));
  engine::Debug::Log("endTime=" + Text(now));
  engine::Debug::Log("---------------[ " + flag + " ], seconds=" + Text(Seconds(it->second, now)));
}

void TestProfile::StartNoFlag() { startTime = Now(); }

void TestProfile::EndNoFlag(const std::string& flag) {
  const double now = Now();
  engine::Debug::Log("startTime=" + Text(startTime));
  engine::Debug::Log("endTime=" + Text(now));
  const double seconds = Seconds(startTime, now);
  // Tests the rounded value: 96 ms becomes 0.1 and is logged, 94 ms becomes 0.09 and is not.
  if (seconds >= 0.1) engine::Debug::Log("-------------" + flag + ", seconds=" + Text(seconds));
}

// Several starts may share one end, but registering a start again replaces its end and restarts
// its time.
void TestProfile::RegisterDurationSE(const std::string& start, const std::string& end) {
  durationDict[start] = end;
  testDict[start] = Now();
}

void TestProfile::SetDurationEnd(const std::string& end) {
  const double now = Now();
  // The table is keyed by start, so finding an end means scanning it all; every match is logged
  // against the same reading.
  for (const auto& [start, filedEnd] : durationDict) {
    if (filedEnd != end) continue;
    const auto it = testDict.find(start);
    if (it == testDict.end()) continue;
    engine::Debug::Log("startTime=" + Text(it->second));
    engine::Debug::Log("endTime=" + Text(now));
    engine::Debug::Log("---------------[ " + start + ":" + end + " ], seconds=" + Text(Seconds(it->second, now)));
  }
}
