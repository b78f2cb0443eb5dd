#pragma once
// The one whole-file reader: the bytes of a regular file, or nothing with a one-line reason.
// Never throws. A folder or a missing file is "no such file"; the whole file is read even when
// its size changes while reading.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace engine {
namespace detail {

template <class Bytes>
std::optional<Bytes> ReadWholeFileAs(const std::string& path, std::string* error) {
  auto fail = [&](std::string text) -> std::optional<Bytes> {
    if (error != nullptr) *error = std::move(text);
    return std::nullopt;
  };
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return fail("no such file: " + path);
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open " + path + ": " + std::strerror(errno));
  Bytes data;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec) data.reserve(static_cast<std::size_t>(size));
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    data.insert(data.end(), chunk, chunk + in.gcount());
    if (!in) break;
  }
  if (in.bad()) return fail("cannot read " + path);
  return data;
}

}  // namespace detail

inline std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::string* error = nullptr) {
  return detail::ReadWholeFileAs<std::vector<std::uint8_t>>(path, error);
}

inline std::optional<std::string> ReadWholeFileText(const std::string& path, std::string* error = nullptr) {
  return detail::ReadWholeFileAs<std::string>(path, error);
}

}  // namespace engine
