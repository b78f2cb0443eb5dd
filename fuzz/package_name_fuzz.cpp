// Package names of the update information: refused, or a path below the hot-update folder that
// is the folder followed by the name, with no "..", ".", empty segment, backslash or NUL in it.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "hotupdate/BundleDownloader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InitialiseOnce();
  static const std::string folder = [] {
    const std::filesystem::path p = std::filesystem::temp_directory_path() / "package_name_fuzz";
    std::filesystem::create_directories(p);
    return p.string() + "/";
  }();
  const std::string name(reinterpret_cast<const char*>(data), size);
  std::string why;
  if (std::optional<std::string> path = BundleDownloader::PackagePath(folder, name, &why)) {
    if (*path != folder + name) std::abort();
    if (name.empty() || name.front() == '/' || name.back() == '/') std::abort();
    if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) std::abort();
    const std::string wrapped = "/" + name + "/";
    if (wrapped.find("/../") != std::string::npos || wrapped.find("/./") != std::string::npos ||
        wrapped.find("//") != std::string::npos)
      std::abort();
  } else if (why.empty()) {
    std::abort();
  }
  (void)BundleDownloader::FileNameOfKey(name);
  (void)BundleDownloader::IsUnpacked(name);
  return 0;
}
