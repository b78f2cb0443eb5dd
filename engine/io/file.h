#pragma once
// Whole-file reads and writes and folder operations on the local file system. Failures return
// nothing / false and, when `error` is given, a one-line reason; they never throw.
// Writes are atomic: the data goes to "<path>.tmp" and is renamed over the file, so a failed
// write leaves the old file as it was. Missing parent folders are created.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class File {
public:
  static bool Exists(const std::string& path);  // a regular file
  static std::optional<std::vector<std::uint8_t>> ReadAllBytes(const std::string& path, std::string* error = nullptr);
  static std::optional<std::string> ReadAllText(const std::string& path, std::string* error = nullptr);
  static bool WriteAllBytes(const std::string& path, std::span<const std::uint8_t> data, std::string* error = nullptr);
  static bool WriteAllText(const std::string& path, std::string_view text, std::string* error = nullptr);
  // True when the file is gone afterwards (also when it was not there).
  static bool Delete(const std::string& path, std::string* error = nullptr);
  static bool Move(const std::string& from, const std::string& to, std::string* error = nullptr);
  static std::optional<std::uint64_t> Size(const std::string& path);
};

class Directory {
public:
  static bool Exists(const std::string& path);
  // Creates the folder and its missing parents; true when it exists afterwards.
  static bool Create(const std::string& path, std::string* error = nullptr);
  // Entry names (not paths) sorted by name; nothing when the folder cannot be read.
  static std::optional<std::vector<std::string>> GetFiles(const std::string& path);
  static std::optional<std::vector<std::string>> GetDirectories(const std::string& path);
  // Removes the folder (with everything below it when recursive); true when it is gone.
  static bool Delete(const std::string& path, bool recursive, std::string* error = nullptr);
};

}  // namespace engine
