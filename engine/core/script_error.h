#pragma once
// The one exception type meaning "fail the script call with a script error". The binding
// boundary turns it (and any other std::exception) into a Lua error once C++ frames unwound.

#include <stdexcept>
#include <exception>
#include <string>
#include <utility>

namespace engine {

class ScriptError : public std::runtime_error {
public:
  explicit ScriptError(const std::string& message, std::string stackTrace = {})
      : std::runtime_error(message), stack_trace_(std::move(stackTrace)) {}
  explicit ScriptError(const char* message) : std::runtime_error(message) {}

  // Where the error arose (a script traceback), empty when unknown. The engine log entry of an
  // escaping error carries it as its stack trace.
  const std::string& stackTrace() const { return stack_trace_; }

private:
  std::string stack_trace_;
};

// The stack trace an exception carries, empty for exceptions that carry none.
inline std::string StackTraceOf(const std::exception& e) {
  const auto* scriptError = dynamic_cast<const ScriptError*>(&e);
  return scriptError != nullptr ? scriptError->stackTrace() : std::string();
}

}  // namespace engine
