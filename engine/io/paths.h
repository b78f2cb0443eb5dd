#pragma once
// The engine's folders: the packaged read-only data folder ("streaming assets"), the persistent
// writable folder and the data folder (held by engine::Application; the player sets them from
// its command line, tests from their fixtures), and safe path joining for outside input.

#include <optional>
#include <string>
#include <string_view>

namespace engine {

class Paths {
public:
  static const std::string& StreamingAssetsPath();
  static const std::string& PersistentDataPath();
  static const std::string& DataPath();
  static void SetStreamingAssetsPath(std::string path);
  static void SetPersistentDataPath(std::string path);
  static void SetDataPath(std::string path);

  // a + "/" + b with exactly one separator between them (b alone when a is empty); JoinPath.
  static std::string Combine(std::string_view a, std::string_view b);
  // The file name after the last "/" or "\\".
  static std::string FileName(std::string_view path);
  static std::string DirectoryName(std::string_view path);
  // folder joined with the normal form of a relative path from outside input, or nothing when
  // the path breaks the safe-name rule (engine/core/safe_name.h).
  static std::optional<std::string> ResolveInside(std::string_view folder, std::string_view relative);
};

}  // namespace engine
