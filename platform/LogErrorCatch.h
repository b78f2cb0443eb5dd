#pragma once
// Error capture: every error, assertion and exception entry of the engine log becomes one short
// text, handed with the active scene's name to the analytics (GrowingManager::ClientError).
// The text is "<type>：<message>*<stack>" (with an empty stack: the current call stack, and a
// closing "*"), cut to its first 200 characters (code points, never inside one), then each line
// feed turned into "*" and each tab into a blank. Warning and plain entries are ignored, and so
// is everything once the scripts switched the log off (MiddleApi.DisableDebug).

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/log.h"
#include "host/Singleton.h"

class LogErrorCatch : public Singleton<LogErrorCatch> {
public:
  ~LogErrorCatch() override;
  // Attaches one more listener per call.
  void Init() override;

  static std::string Format(const std::string& message, const std::string& stack, engine::LogType type);
  // The current call stack text used for entries without one; tests give their own.
  using StackProvider = std::function<std::string()>;
  static void SetStackProvider(StackProvider provider);

  static void ResetForTests();

private:
  std::vector<std::uint64_t> listeners_;
};
