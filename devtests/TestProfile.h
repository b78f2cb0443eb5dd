#pragma once
// Stopwatches for developers: named starts and ends on the local clock (milliseconds since
// 1970), logged in seconds rounded to two decimals (halves to even). One instance for the
// process.

#include <functional>
#include <map>
#include <string>

class TestProfile {
public:
  static TestProfile* GetInstance();

  double startTime = 0.0;
  std::map<std::string, double> testDict;
  std::map<std::string, std::string> durationDict;

  void Start(const std::string& flag);
  // Throws std::out_of_range for a flag never started.
  void End(const std::string& flag);
  void StartNoFlag();
  // The seconds line only when at least 0.1 s passed.
  void EndNoFlag(const std::string& flag);
  void RegisterDurationSE(const std::string& start, const std::string& end);
  void SetDurationEnd(const std::string& end);

  // Seconds between two clock readings, rounded to two decimals, halves to even.
  static double Seconds(double startMs, double endMs);
  static std::string Text(double value);
  // Tests: the clock (milliseconds since 1970); empty restores the system clock.
  static void SetClockForTests(std::function<double()> clock);

private:
  static double Now();
};
