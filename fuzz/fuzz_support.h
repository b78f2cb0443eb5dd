#pragma once
// Shared by the fuzz targets: the engine's modules initialised once, small in-memory caps so a
// zip bomb is refused quickly, and a private temporary folder per process.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/settings.h"
#include "engine/modules/modules.h"

namespace fuzzsupport {

inline void InitialiseOnce() {
  static bool done = [] {
    engine::modules::Initialise();
    engine::Settings::Override("GAME_ZIP_ENTRY_LIMIT", "1048576");
    engine::Settings::Override("GAME_ZIP_ARCHIVE_LIMIT", "4194304");
    return true;
  }();
  (void)done;
}

inline std::vector<std::uint8_t> Bytes(const std::uint8_t* data, std::size_t size) {
  return std::vector<std::uint8_t>(data, data + size);
}

// A folder of this process under the system's temporary folder, made once.
inline const std::filesystem::path& TempFolder(const std::string& target) {
  static const std::filesystem::path folder = [&] {
    auto p = std::filesystem::temp_directory_path() / ("fuzz_" + target + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
  }();
  return folder;
}

}  // namespace fuzzsupport
