#pragma once
// Build settings: a default fixed by the build, overridable at run time through the
// environment variable of the same name (tests set their own values with Override).

#include <cstdint>
#include <string>

namespace engine {

class Settings {
public:
  // "GAME_BUNDLE_KEY", "GAME_LUAS_ZIP_PASSWORD", "GAME_CFG_ZIP_PASSWORD",
  // "GAME_ZIP_ENTRY_LIMIT", "GAME_ZIP_ARCHIVE_LIMIT".
  static std::string Get(const std::string& name);
  // A byte count; a value that is not a positive whole number reads as the build's default.
  static std::uint64_t GetBytes(const std::string& name);
  // Replaces the value for this process until ClearOverride (tests).
  static void Override(const std::string& name, std::string value);
  static void ClearOverride(const std::string& name);

  static std::string BundleKey() { return Get("GAME_BUNDLE_KEY"); }
  static std::string LuasZipPassword() { return Get("GAME_LUAS_ZIP_PASSWORD"); }
  static std::string CfgZipPassword() { return Get("GAME_CFG_ZIP_PASSWORD"); }
  // What one zip entry, and the entries of one archive together, may expand to in memory.
  static std::uint64_t ZipEntryLimit() { return GetBytes("GAME_ZIP_ENTRY_LIMIT"); }
  static std::uint64_t ZipArchiveLimit() { return GetBytes("GAME_ZIP_ARCHIVE_LIMIT"); }
};

}  // namespace engine
