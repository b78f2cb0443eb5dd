/*
 * Reads the time in milliseconds since the epoch and formats it with a pattern. Current-time calls
 * go through NowMs, which asks the clock set by SetClock or else the system clock. Both formatting
 * calls split the stamp with SplitMs, break it down as local time or UTC, and hand it to Format.
 */
#include "host/TimeHelper.h"

#include <ctime>
#include <stdexcept>

namespace {

// The function-local static is made on first use, so it is ready even for calls during static
// initialisation. An empty clock means system time.
TimeHelper::Clock& wallClock() {
  static TimeHelper::Clock c;
  return c;
}

std::int64_t NowMs() {
  auto now = wallClock() ? wallClock()() : std::chrono::system_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

// Pads but never cuts: 7 at width 2 gives "07", while 2024 at width 3 stays "2024".
std::string Padded(long value, std::size_t width) {
  std::string s = std::to_string(value);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

// Formats broken-down time plus milliseconds with a .NET-style custom pattern.
std::string Format(const std::tm& t, int millis, std::string_view f) {
  std::string out;
  std::size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    // n is the length of the run of equal letters, which selects the form: for March "M" gives "3"
    // and "MM" gives "03".
    std::size_t n = 1;
    while (i + n < f.size() && f[i + n] == c) ++n;
    switch (c) {
      case 'y': {
        long year = t.tm_year + 1900L;
        if (n <= 2) out += Padded(year % 100, n);
        else out += Padded(year, n);
        break;
      }
      case 'M': out += Padded(t.tm_mon + 1, n >= 2 ? 2 : 1); break;
      case 'd': out += Padded(t.tm_mday, n >= 2 ? 2 : 1); break;
      case 'H': out += Padded(t.tm_hour, n >= 2 ? 2 : 1); break;
      case 'h': {
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        int h12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
        out += Padded(h12, n >= 2 ? 2 : 1);
        break;
      }
      case 'm': out += Padded(t.tm_min, n >= 2 ? 2 : 1); break;
      case 's': out += Padded(t.tm_sec, n >= 2 ? 2 : 1); break;
      case 'f': {
        // Seven digits are built from the milliseconds and then cut, not rounded: 45 becomes
        // "0450000", so "ff" gives "04". Longer runs stop at seven digits.
        std::string frac = Padded(millis, 3) + "0000";
        out += frac.substr(0, n > 7 ? 7 : n);
        break;
      }
      case 't': {
        const char* ampm = t.tm_hour < 12 ? "AM" : "PM";
        out += n >= 2 ? std::string(ampm) : std::string(1, ampm[0]);
        break;
      }
      case '\'':
      case '"': {
        std::size_t end = f.find(c, i + 1);
        // An unclosed quote takes the rest of the pattern as literal text; i then lies past the
        // end and the loop finishes.
        if (end == std::string_view::npos) end = f.size();
        out += f.substr(i + 1, end - i - 1);
        i = end + 1;
        continue;
      }
      case '\\':
        if (i + 1 < f.size()) out += f[i + 1];
        // Steps over the backslash and the one character it protects, whatever the run length n,
        // which is why the shared step below is skipped.
        i += 2;
        continue;
      default:
        out.append(n, c);
        break;
    }
    i += n;
  }
  return out;
}

// Floor division so that times before the epoch keep a non-negative millisecond part.
void SplitMs(std::int64_t ms, std::time_t& seconds, int& millis) {
  std::int64_t s = ms / 1000;
  std::int64_t r = ms % 1000;
  // Division truncates toward zero, so -1500 first gives -1 and -500; the correction makes it -2
  // seconds and 500 milliseconds.
  if (r < 0) {
    r += 1000;
    --s;
  }
  seconds = static_cast<std::time_t>(s);
  millis = static_cast<int>(r);
}

void CheckYear(const std::tm& t) {
  long year = t.tm_year + 1900L;
  if (year < 1 || year > 9999) throw std::out_of_range("time stamp outside the years 1 to 9999");
}

}  // namespace

std::int64_t TimeHelper::ClientNow() { return NowMs(); }
std::int64_t TimeHelper::Now() { return NowMs(); }
// Integer division drops the fraction that NowSeconds keeps.
std::int64_t TimeHelper::ClientNowSeconds() { return NowMs() / 1000; }
double TimeHelper::NowSeconds() { return static_cast<double>(NowMs()) / 1000.0; }

std::string TimeHelper::NowString(std::string_view format) {
  std::time_t seconds;
  int millis;
  SplitMs(NowMs(), seconds, millis);
  std::tm t{};
  if (localtime_r(&seconds, &t) == nullptr) throw std::out_of_range("local time not representable");
  return Format(t, millis, format);
}

std::string TimeHelper::ConvertLongToDateTime(std::int64_t timeStamp, std::string_view format) {
  // Outside +-10000 years the seconds do not fit a broken-down year.
  constexpr std::int64_t kLimit = 10000LL * 366 * 86400 * 1000;
  // A coarse bound ahead of the conversion. It is wider than the accepted years, so CheckYear
  // still has to decide on the broken-down date.
  if (timeStamp > kLimit || timeStamp < -kLimit) throw std::out_of_range("time stamp outside the years 1 to 9999");
  std::time_t seconds;
  int millis;
  SplitMs(timeStamp, seconds, millis);
  std::tm t{};
  if (gmtime_r(&seconds, &t) == nullptr) throw std::out_of_range("time stamp outside the years 1 to 9999");
  CheckYear(t);
  return Format(t, millis, format);
}

// Affects every later current-time call; passing an empty clock goes back to system time.
void TimeHelper::SetClock(Clock c) { wallClock() = std::move(c); }
