// The preferences file: loaded, read, changed and saved again.
#include <fstream>

#include "engine/io/paths.h"
#include "engine/io/player_prefs.h"
#include "fuzz/fuzz_support.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InitialiseOnce();
  // Runs once per process, so every input rewrites the same preferences file in the private
  // folder.
  static const fs::path folder = [] {
    const fs::path& p = fuzzsupport::TempFolder("prefs");
    engine::Paths::SetPersistentDataPath(p.string());
    return p;
  }();
  std::error_code ec;
  // The error code overload keeps a missing file from throwing.
  fs::remove(folder / "PlayerPrefs.json.bad", ec);
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // Reload.
  std::ofstream(engine::PlayerPrefs::FilePath(), std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  engine::PlayerPrefs::Reload();
  (void)engine::PlayerPrefs::GetInt("eventtime");
  (void)engine::PlayerPrefs::GetFloat("volume");
  (void)engine::PlayerPrefs::GetString("uid");
  // The key is at most the first 8 bytes of the input: 20 bytes give 8, 3 bytes give 3.
  engine::PlayerPrefs::SetString(std::string(reinterpret_cast<const char*>(data), size < 8 ? size : 8), "v");
  engine::PlayerPrefs::SetInt("fuzz", 1);
  (void)engine::PlayerPrefs::Save();
  return 0;
}
