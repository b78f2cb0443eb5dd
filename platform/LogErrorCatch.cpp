/*
 * Listens to the engine log and keeps errors as short one-line texts. Capture filters the
 * messages, Format builds the text, and GrowingManager::ClientError stores it with the active
 * scene's name.
 */
#include "platform/LogErrorCatch.h"

#include <execinfo.h>

#include <cstdlib>

#include "engine/core/scene.h"
#include "host/MiddleApi.h"
#include "platform/GrowingManager.h"

namespace {

std::string NativeStack() {
  void* frames[16];
  const int n = backtrace(frames, 16);
  char** names = backtrace_symbols(frames, n);
  std::string out;
  // Null means the symbol table could not be allocated; the stack is then empty.
  if (names == nullptr) return out;
  for (int i = 0; i < n; ++i) {
    out += names[i];
    out += '\n';
  }
  // The names share one block with the array, so a single free releases them all.
  std::free(names);
  return out;
}

LogErrorCatch::StackProvider& Provider() {
  static LogErrorCatch::StackProvider provider;
  return provider;
}

// The first `count` code points of UTF-8 text.
std::string FirstCodePoints(const std::string& text, std::size_t count) {
  std::size_t i = 0, points = 0;
  while (i < text.size() && points < count) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xE4 starts three bytes. A stray continuation byte counts as
    // one.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off at the end must not run past the text.
    if (i + len > text.size()) len = text.size() - i;
    i += len;
    ++points;
  }
  return text.substr(0, i);
}

void Capture(const std::string& message, const std::string& stack, engine::LogType type) {
  if (type == engine::LogType::Warning || type == engine::LogType::Log) return;
  if (MiddleApi::DebugDisabled()) return;
  std::string text = LogErrorCatch::Format(message, stack, type);
  engine::Scene* scene = engine::SceneManager::GetActiveScene();
  GrowingManager::GetInstance()->ClientError(scene ? scene->name() : "", text);
}

}  // namespace

LogErrorCatch::~LogErrorCatch() {
  for (std::uint64_t token : listeners_) engine::Debug::RemoveListener(token);
}

void LogErrorCatch::Init() { listeners_.push_back(engine::Debug::AddListener(&Capture)); }

std::string LogErrorCatch::Format(const std::string& message, const std::string& stack, engine::LogType type) {
  std::string text = std::string(engine::LogTypeName(type)) + "：" + message + "*";
  // An empty provider means NativeStack().
  if (stack.empty()) text += (Provider() ? Provider()() : NativeStack()) + "*";
  else text += stack;
  // Cut before the replacements, which swap single characters and keep the length. Message "a\nb"
  // with stack "f()\n" ends as "a*b*f()*" after the type name and colon.
  text = FirstCodePoints(text, 200);
  for (char& c : text) {
    if (c == '\n') c = '*';
    else if (c == '\t') c = ' ';
  }
  return text;
}

void LogErrorCatch::SetStackProvider(StackProvider provider) { Provider() = std::move(provider); }

void LogErrorCatch::ResetForTests() {
  Singleton<LogErrorCatch>::ResetForTests();
  Provider() = nullptr;
}
