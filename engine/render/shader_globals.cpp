/*
 * Stores named float values in one process-wide map, where setting a name again overwrites its
 * value.
 */
#include "engine/render/shader_globals.h"

#include <map>
#include <string>

namespace engine {

namespace {
// std::less<> allows lookup by string_view without building a std::string; only inserting a new
// name needs one.
std::map<std::string, float, std::less<>>& Floats() {
  static std::map<std::string, float, std::less<>> floats;
  return floats;
}
}  // namespace

void ShaderGlobals::SetFloat(std::string_view name, float value) {
  auto it = Floats().find(name);
  if (it == Floats().end())
    Floats().emplace(std::string(name), value);
  else
    it->second = value;
}

float ShaderGlobals::GetFloat(std::string_view name) {
  auto it = Floats().find(name);
  return it != Floats().end() ? it->second : 0.0f;
}

bool ShaderGlobals::Has(std::string_view name) { return Floats().find(name) != Floats().end(); }

void ShaderGlobals::Reset() { Floats().clear(); }

}  // namespace engine
