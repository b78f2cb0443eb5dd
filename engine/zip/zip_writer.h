#pragma once
// Writing zip archives (RAII over libzip). Entries are written in the order they are added.
// With a password every file entry is encrypted with classic zip encryption; the compression
// level is 1..9 for deflate, 0 for stored. Nothing reaches the target until Finish; a writer
// destroyed unfinished discards everything. Failures throw ZipError with libzip's text.

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/zip/zip_error.h"

struct zip;
struct zip_source;

namespace engine::zip {

class ZipWriter {
public:
  // Creates (or truncates, at Finish) the archive file at path.
  static ZipWriter ToFile(const std::string& path, const std::string& password = {}, int level = 6);
  // Builds the archive in memory; Finish returns its bytes.
  static ZipWriter ToMemory(const std::string& password = {}, int level = 6);

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  // A folder entry; a trailing "/" is added when missing. No mtime means now.
  void AddDirectory(const std::string& name, std::optional<std::time_t> mtime = std::nullopt);
  // A file entry holding a copy of data. A name already in the archive is an error. An
  // encrypted entry is always dated now (its password check depends on that date).
  void AddFile(const std::string& name, std::span<const std::uint8_t> data,
               std::optional<std::time_t> mtime = std::nullopt);
  void AddFile(const std::string& name, std::string_view data,
               std::optional<std::time_t> mtime = std::nullopt);

  // Writes the archive. For an in-memory writer returns its bytes, otherwise nothing.
  std::vector<std::uint8_t> Finish();

private:
  ZipWriter(::zip* archive, ::zip_source* memory, std::string path, std::string password, int level);
  void SetTime(std::uint64_t index, std::optional<std::time_t> mtime);
  std::vector<std::uint8_t> FinishEmpty();
  void Release();

  ::zip* archive_ = nullptr;
  ::zip_source* memory_ = nullptr;  // kept past zip_close to read the result back
  std::string path_;  // empty for an in-memory writer
  std::string password_;
  int level_ = 6;
  std::uint64_t entries_ = 0;
};

}  // namespace engine::zip
