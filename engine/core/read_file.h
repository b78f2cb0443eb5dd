#pragma once
// The one whole-file reader: the bytes of a regular file, or nothing with a one-line reason.
// Never throws. A folder or a missing file is "no such file"; the whole file is read even when
// its size changes while reading.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  if (path.empty()) return fail("no such file: " + path);
  // One open and one fstat. Non-blocking, so a FIFO is refused instead of waited on; reads of a
  // regular file ignore the flag.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return fail("no such file: " + path);
    return fail("cannot open " + path + ": " + std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail("no such file: " + path);

  Bytes data;
  std::size_t have = 0;
  // The size is a hint: read until the end of file, whether it shrank or grew meanwhile. One
  // byte of room past it lets the read that finds the end need no growth.
  data.resize(static_cast<std::size_t>(st.st_size) + 1);
  for (;;) {
    if (have == data.size()) data.resize(have + (have < 65536 ? 65536 : have / 2));
    const ssize_t n = ::read(fd, data.data() + have, data.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot read " + path);
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  data.resize(have);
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
