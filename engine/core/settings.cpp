/*
 * Resolves a named setting through three layers: the process-wide override map, then the
 * environment, then the defaults compiled in from build_settings.h. GetBytes takes its text from
 * the same layers and parses it as a number. Environment values are not cached, so each Get reads
 * them afresh.
 */
#include "engine/core/settings.h"

#include <charconv>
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
  if (name == "GAME_ZIP_ENTRY_LIMIT") return GAME_DEFAULT_ZIP_ENTRY_LIMIT;
  if (name == "GAME_ZIP_ARCHIVE_LIMIT") return GAME_DEFAULT_ZIP_ARCHIVE_LIMIT;
  return {};
}
}  // namespace

std::string Settings::Get(const std::string& name) {
  auto& o = Overrides();
  // Presence decides, not content: an override set to empty text still hides the environment and
  // the default.
  if (auto it = o.find(name); it != o.end()) return it->second;
  if (const char* env = std::getenv(name.c_str()); env != nullptr) return env;
  return Default(name);
}

std::uint64_t Settings::GetBytes(const std::string& name) {
  const std::string text = Get(name);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing text: "64MB" parses as 64 but stops at "M", so the default is
  // used.
  if (ec == std::errc() && end == text.data() + text.size() && value > 0) return value;
  // A value that is not a positive whole number falls back to the build's default.
  const std::string fallback = Default(name);
  // The failed parse may have left a number behind, such as that 64. Clearing it makes a name
  // without a numeric default yield 0.
  value = 0;
  std::from_chars(fallback.data(), fallback.data() + fallback.size(), value);
  return value;
}

void Settings::Override(const std::string& name, std::string value) { Overrides()[name] = std::move(value); }
void Settings::ClearOverride(const std::string& name) { Overrides().erase(name); }

}  // namespace engine
