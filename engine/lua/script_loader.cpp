/*
 * Tracks the process-wide current script loader and reads script text from a folder by name.
 */
#include "engine/lua/script_loader.h"

#include "engine/core/read_file.h"
#include "engine/core/safe_name.h"

namespace engine::lua {
namespace {
ScriptLoader* g_current = nullptr;
}

ScriptLoader::~ScriptLoader() {
  // Destroying a loader that is not current leaves the current one in place.
  if (g_current == this) g_current = nullptr;
}

ScriptLoader* ScriptLoader::Current() { return g_current; }
void ScriptLoader::SetCurrent(ScriptLoader* loader) { g_current = loader; }

bool IsSafeScriptName(const std::string& name) { return IsPlainRelativeName(name); }

bool FileScriptLoader::ReadFile(const std::string& name, std::string& text) {
  if (!IsSafeScriptName(name)) return false;
  std::string path = JoinPath(folder_, name);
  // Both "main" and "main.lua" read main.lua.
  if (!name.ends_with(".lua")) path += ".lua";
  std::optional<std::string> read = ReadWholeFileText(path);
  if (!read) return false;
  text = std::move(*read);
  return true;
}

}  // namespace engine::lua
