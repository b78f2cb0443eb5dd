#include "engine/lua/script_loader.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace engine::lua {
namespace {
ScriptLoader* g_current = nullptr;
}

ScriptLoader::~ScriptLoader() {
  if (g_current == this) g_current = nullptr;
}

ScriptLoader* ScriptLoader::Current() { return g_current; }
void ScriptLoader::SetCurrent(ScriptLoader* loader) { g_current = loader; }

bool IsSafeScriptName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
  if (name.find('\0') != std::string::npos || name.find(':') != std::string::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    const std::string_view part(name.data() + start, slash - start);
    if (part.empty() || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

bool FileScriptLoader::ReadFile(const std::string& name, std::string& text) {
  if (!IsSafeScriptName(name)) return false;
  std::string path = folder_ + "/" + name;
  if (!name.ends_with(".lua")) path += ".lua";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return false;
  text = std::move(out).str();
  return true;
}

}  // namespace engine::lua
