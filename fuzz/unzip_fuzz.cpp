// Unzipping to disk into a temporary folder, whole or in slices; after each input nothing may
// exist outside the output folder, no temporary file of the unpack is left, and the file placed
// beside it must be untouched.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include <unistd.h>

#include "fuzz/fuzz_support.h"
#include "resources/ZipUtility.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InitialiseOnce();
  const fs::path& base = fuzzsupport::TempFolder("unzip");
  const fs::path sentinel = base / "sentinel.txt";
  const fs::path out = base / "a" / "out";
  static bool made = [&] {
    std::ofstream(sentinel) << "keep";
    return true;
  }();
  (void)made;
  const std::string password = size > 0 && (data[0] & 1) != 0 ? "fuzz-pw" : "";
  if (size > 0 && (data[0] & 2) != 0) {
    // The sliced unpack from a file, in steps of a few bytes; an unpacker dropped midway too.
    const fs::path archive = base / "in.zip";
    std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    const std::size_t budget = 512 + (data[0] >> 2) * 1024u;
    const int dropAfter = (data[0] & 0x80) != 0 ? 3 : -1;
    {
      ZipUtility::Unpacker unpacker(archive.string(), out.string() + "/", password);
      for (int step = 0; step != dropAfter; ++step)
        if (unpacker.Step(budget, std::chrono::seconds(5)) != ZipUtility::Unpacker::Status::More) break;
    }
    // The unpack's temporary files are ".unz<pid>-<n>.tmp" (an entry may be named ".unz" itself).
    const std::string tempPrefix = ".unz" + std::to_string(::getpid()) + "-";
    for (const auto& e : fs::recursive_directory_iterator(base))
      if (const std::string name = e.path().filename().string();
          name.rfind(tempPrefix, 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
        std::cerr << "a sliced unpack left a temporary file: " << e.path() << "\n";
        std::abort();
      }
    fs::remove(archive);
  } else if (size > 0) {
    ZipUtility::UnzipFile(std::span<const std::uint8_t>(data + 1, size - 1), out.string() + "/", password);
  }
  for (const auto& e : fs::recursive_directory_iterator(base)) {
    const fs::path& p = e.path();
    const bool inside = p == sentinel || p == base / "a" || p == out || p.string().rfind(out.string() + "/", 0) == 0;
    if (!inside) {
      std::cerr << "unzip wrote outside its folder: " << p << "\n";
      std::abort();
    }
  }
  std::ifstream in(sentinel);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text != "keep") {
    std::cerr << "unzip changed the file beside its folder\n";
    std::abort();
  }
  std::error_code ec;
  fs::remove_all(out, ec);
  return 0;
}
