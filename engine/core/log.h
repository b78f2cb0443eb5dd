#pragma once
// The engine log: typed entries, a log event listeners subscribe to, and a capture helper
// for tests. Entries also go to a sink (standard error in the player, nothing by default).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogType { Error, Assert, Warning, Log, Exception };

const char* LogTypeName(LogType type);  // "Error", "Assert", "Warning", "Log", "Exception"

struct LogEntry {
  LogType type;
  std::string message;
  std::string stackTrace;
};

using LogListener = std::function<void(const std::string& message, const std::string& stackTrace, LogType type)>;

class Debug {
public:
  static void Log(std::string_view message);
  static void LogWarning(std::string_view message);
  static void LogError(std::string_view message);
  static void LogAssertion(std::string_view message);
  static void LogException(std::string_view message, std::string_view stackTrace = {});
  static void Write(LogType type, std::string_view message, std::string_view stackTrace = {});

  // The log event ("log message received"). Returns a token for RemoveListener.
  // Listeners added or removed while an entry is delivered take effect from the next entry.
  static std::uint64_t AddListener(LogListener listener);
  static void RemoveListener(std::uint64_t token);

  // Where entries are printed besides the event; empty by default. The player prints to stderr.
  static void SetSink(std::function<void(const LogEntry&)> sink);
};

// Collects every entry written while it lives (tests assert on exact lines).
class LogCapture {
public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogEntry>& entries() const { return entries_; }
  // True when some entry of the type has exactly this message.
  bool Has(LogType type, std::string_view message) const;
  // True when some entry of the type contains the text.
  bool HasContaining(LogType type, std::string_view text) const;
  std::size_t Count(LogType type) const;
  std::vector<std::string> Messages(LogType type) const;
  void Clear() { entries_.clear(); }

private:
  std::uint64_t token_;
  std::vector<LogEntry> entries_;
};

}  // namespace engine
