#include "host/BlockingFileRequest.h"

#include <fstream>
#include <iterator>
#include <string_view>

std::optional<std::vector<std::uint8_t>> FetchFileBlocking(const std::string& url) {
  constexpr std::string_view kScheme = "file://";
  std::string path = url.rfind(kScheme, 0) == 0 ? url.substr(kScheme.size()) : url;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}
