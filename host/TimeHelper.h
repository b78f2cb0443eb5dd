#pragma once
// Wall-clock time against the epoch 1970-01-01 00:00:00 UTC, and date-time patterns
// (yyyy, yy, MM, M, dd, d, HH, H, hh, h, mm, m, ss, s, f..fffffff, tt, 'literal', \c).

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TimeHelper {
public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Whole milliseconds since the epoch (truncated).
  static std::int64_t ClientNow();
  static std::int64_t Now();
  // Whole seconds since the epoch (truncated).
  static std::int64_t ClientNowSeconds();
  // Seconds since the epoch with the fraction kept (milliseconds / 1000).
  static double NowSeconds();
  // The local current time written with the pattern.
  static std::string NowString(std::string_view format);
  // The epoch plus timeStamp milliseconds written with the pattern, in UTC (no local time).
  // Throws std::out_of_range for a time outside the years 1 to 9999.
  static std::string ConvertLongToDateTime(std::int64_t timeStamp, std::string_view format);

  // Tests replace the wall clock; an empty clock restores the system one.
  static void SetClock(Clock clock);
};
