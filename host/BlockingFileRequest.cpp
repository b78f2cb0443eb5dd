#include "host/BlockingFileRequest.h"

#include <string_view>

#include "engine/io/file.h"

// Packaged files are local here, so the request completes at once: the address is a file
// address ("file://" + path) or a plain path.
std::optional<std::vector<std::uint8_t>> FetchFileBlocking(const std::string& url) {
  constexpr std::string_view kScheme = "file://";
  const std::string path = url.rfind(kScheme, 0) == 0 ? url.substr(kScheme.size()) : url;
  if (!engine::File::Exists(path)) return std::nullopt;
  return engine::File::ReadAllBytes(path);
}
