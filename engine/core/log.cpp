/*
 * Passes each log entry to an optional sink and then to the registered listeners, all held in one
 * process-wide state. The convenience calls funnel into Write, and LogCapture is an ordinary
 * listener that stores what it receives until its destructor unregisters it.
 */
#include "engine/core/log.h"

#include <algorithm>
#include <memory>

namespace engine {
namespace {

struct Listener {
  std::uint64_t token;
  // Shared so that a delivery in progress keeps the function alive when a listener removes itself
  // or another one.
  std::shared_ptr<LogListener> fn;
};

struct LogState {
  std::vector<Listener> listeners;
  // Counts up from 1, so AddListener does not hand out 0.
  std::uint64_t next_token = 1;
  std::function<void(const LogEntry&)> sink;
};

LogState& State() {
  static LogState state;
  return state;
}

}  // namespace

const char* LogTypeName(LogType type) {
  switch (type) {
    case LogType::Error: return "Error";
    case LogType::Assert: return "Assert";
    case LogType::Warning: return "Warning";
    case LogType::Log: return "Log";
    case LogType::Exception: return "Exception";
  }
  // Reached only by a value outside the enumerators.
  return "Log";
}

void Debug::Write(LogType type, std::string_view message, std::string_view stackTrace) {
  LogState& state = State();
  // The entry owns copies of both texts, as the sink and the listeners take strings, not views.
  LogEntry entry{type, std::string(message), std::string(stackTrace)};
  // The sink comes first and gets the entry even when nobody listens.
  if (state.sink) state.sink(entry);
  if (state.listeners.empty()) return;
  // Deliver to the listeners as they stood when the entry was written.
  std::vector<std::shared_ptr<LogListener>> snapshot;
  snapshot.reserve(state.listeners.size());
  for (const auto& l : state.listeners) snapshot.push_back(l.fn);
  // A listener removed earlier in this loop still gets this entry. One that logs re-enters Write,
  // and its entry reaches everyone before the remaining listeners see this one.
  for (const auto& fn : snapshot) (*fn)(entry.message, entry.stackTrace, type);
}

void Debug::Log(std::string_view message) { Write(LogType::Log, message); }
void Debug::LogWarning(std::string_view message) { Write(LogType::Warning, message); }
void Debug::LogError(std::string_view message) { Write(LogType::Error, message); }
void Debug::LogAssertion(std::string_view message) { Write(LogType::Assert, message); }
void Debug::LogException(std::string_view message, std::string_view stackTrace) {
  Write(LogType::Exception, message, stackTrace);
}

std::uint64_t Debug::AddListener(LogListener listener) {
  LogState& state = State();
  std::uint64_t token = state.next_token++;
  state.listeners.push_back({token, std::make_shared<LogListener>(std::move(listener))});
  return token;
}

void Debug::RemoveListener(std::uint64_t token) {
  auto& ls = State().listeners;
  // An unknown or already removed token leaves the list as it is.
  ls.erase(std::remove_if(ls.begin(), ls.end(), [token](const Listener& l) { return l.token == token; }), ls.end());
}

// An empty function switches the sink off, since Write tests it before the call.
void Debug::SetSink(std::function<void(const LogEntry&)> sink) { State().sink = std::move(sink); }

// The listener holds this object's address, which is why the class cannot be copied. It receives
// the type last but stores it first, in LogEntry's order.
LogCapture::LogCapture()
    : token_(Debug::AddListener([this](const std::string& m, const std::string& s, LogType t) {
        entries_.push_back({t, m, s});
      })) {}

// Runs before entries_ is destroyed, so later entries no longer reach it.
LogCapture::~LogCapture() { Debug::RemoveListener(token_); }

bool LogCapture::Has(LogType type, std::string_view message) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const LogEntry& e) { return e.type == type && e.message == message; });
}

bool LogCapture::HasContaining(LogType type, std::string_view text) const {
  // Empty text is found in every message, so it matches whenever an entry of the type exists.
  return std::any_of(entries_.begin(), entries_.end(), [&](const LogEntry& e) {
    return e.type == type && e.message.find(text) != std::string::npos;
  });
}

std::size_t LogCapture::Count(LogType type) const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [&](const LogEntry& e) { return e.type == type; }));
}

// Copies in the order written, so the result outlives Clear.
std::vector<std::string> LogCapture::Messages(LogType type) const {
  std::vector<std::string> out;
  for (const auto& e : entries_)
    if (e.type == type) out.push_back(e.message);
  return out;
}

}  // namespace engine
