/*
 * Checks epoch counts and date formatting against a replaceable clock. Tests that need a fixed
 * moment call At first, and TearDown puts the system clock back because the clock is shared by all
 * callers. The formatting tests also change the process time zone and restore it at the end.
 */
#include "host/TimeHelper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace {

using namespace std::chrono;

class TimeHelperTest : public ::testing::Test {
protected:
  // The lambda copies ms, since the clock is read after this call has returned.
  void At(std::int64_t ms) {
    TimeHelper::SetClock([ms] { return system_clock::time_point(milliseconds(ms)); });
  }
  void TearDown() override { TimeHelper::SetClock(nullptr); }
};

TEST_F(TimeHelperTest, EpochCounts) {
  At(1500);
  EXPECT_EQ(TimeHelper::ClientNow(), 1500);
  EXPECT_EQ(TimeHelper::Now(), 1500);
  // Whole seconds drop the fraction, so 1500 ms gives 1, while NowSeconds keeps 1.5.
  EXPECT_EQ(TimeHelper::ClientNowSeconds(), 1);
  EXPECT_DOUBLE_EQ(TimeHelper::NowSeconds(), 1.5);

  At(1'700'000'123'456);  // beyond 32 bits
  EXPECT_EQ(TimeHelper::ClientNow(), 1'700'000'123'456);
  EXPECT_EQ(TimeHelper::ClientNowSeconds(), 1'700'000'123);
}

TEST_F(TimeHelperTest, SystemClockIsUsedByDefault) {
  TimeHelper::SetClock(nullptr);
  auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  auto now = TimeHelper::ClientNow();
  auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

TEST_F(TimeHelperTest, ConvertLongToDateTimeStaysInUtc) {
  // Whatever the local zone, the stamp is written in UTC.
  const char* oldTz = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv.
  std::string saved = oldTz ? oldTz : "";
  // POSIX zone offsets count westward, so -8 means eight hours ahead of UTC.
  setenv("TZ", "CST-8", 1);
  tzset();
  struct Case {
    std::int64_t ms;
    const char* format;
    const char* text;
  };
  // The -1 row must round down into the previous second, giving 59.999 in 1969.
  const Case cases[] = {
      {0, "yyyy", "1970"},
      {0, "yyyy-MM-dd HH:mm:ss", "1970-01-01 00:00:00"},
      {1'700'000'123'456, "yyyy/M/d H:m:s.fff", "2023/11/14 22:15:23.456"},
      {1'700'000'123'456, "yy MM dd hh tt", "23 11 14 10 PM"},
      {-1, "yyyy-MM-dd HH:mm:ss.fff", "1969-12-31 23:59:59.999"},
      {86'400'000, "'day' d", "day 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeHelper::ConvertLongToDateTime(c.ms, c.format), c.text) << c.ms << " " << c.format;
  }
  EXPECT_THROW(TimeHelper::ConvertLongToDateTime(INT64_MAX, "yyyy"), std::out_of_range);
  if (oldTz) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST_F(TimeHelperTest, NowStringUsesLocalTime) {
  const char* oldTz = std::getenv("TZ");
  std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "CST-8", 1);  // UTC+8, no daylight saving
  tzset();
  At(0);
  // Midnight UTC plus eight hours gives 08:00.
  EXPECT_EQ(TimeHelper::NowString("yyyy-MM-dd HH:mm"), "1970-01-01 08:00");
  if (oldTz) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
