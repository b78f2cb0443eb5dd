#include "engine/core/settings.h"

#include <cstdlib>
#include <map>

#include "engine/core/build_settings.h"

namespace engine {
namespace {
std::map<std::string, std::string>& Overrides() {
  static std::map<std::string, std::string> overrides;
  return overrides;
}

std::string Default(const std::string& name) {
  if (name == "GAME_BUNDLE_KEY") return GAME_DEFAULT_BUNDLE_KEY;
  if (name == "GAME_LUAS_ZIP_PASSWORD") return GAME_DEFAULT_LUAS_ZIP_PASSWORD;
  if (name == "GAME_CFG_ZIP_PASSWORD") return GAME_DEFAULT_CFG_ZIP_PASSWORD;
  return {};
}
}  // namespace

std::string Settings::Get(const std::string& name) {
  auto& o = Overrides();
  if (auto it = o.find(name); it != o.end()) return it->second;
  if (const char* env = std::getenv(name.c_str()); env != nullptr) return env;
  return Default(name);
}

void Settings::Override(const std::string& name, std::string value) { Overrides()[name] = std::move(value); }
void Settings::ClearOverride(const std::string& name) { Overrides().erase(name); }

}  // namespace engine
