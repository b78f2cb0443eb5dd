#pragma once
// Reading zip archives (RAII over libzip). A reader lists its entries in archive order when it
// opens and reads one entry at a time, either whole or through a caller's buffer. Every entry
// read to its end is checked against its stored size and CRC; a mismatch, a wrong password,
// damaged or truncated data all throw ZipError, never crash. An empty password means none.
// Only unencrypted entries and classic zip encryption are opened; any other encryption method is
// refused before the entry is touched. Reading into memory (ReadAll, ReadString) is capped per
// entry and per archive by the settings GAME_ZIP_ENTRY_LIMIT and GAME_ZIP_ARCHIVE_LIMIT (see
// docs/limits.md); streaming through Open is not.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/zip/zip_error.h"

struct zip;
struct zip_file;

namespace engine::zip {
namespace detail {
class EntryDecoder;
// What the fast read needs beside an entry's listing.
struct RawEntry {
  std::uint16_t compressionMethod = 0;  // 0 stored, 8 deflated
  bool hasTimeCheck = false;            // Info-ZIP's check byte: the high byte of the DOS time
  std::uint8_t timeCheck = 0;
};
}  // namespace detail

struct EntryInfo {
  std::uint64_t index = 0;
  std::string name;  // as stored; backslashes are not rewritten here
  std::uint64_t size = 0;
  std::uint64_t compressedSize = 0;
  std::uint32_t crc = 0;
  bool hasCrc = false;
  bool isDirectory = false;  // the name ends in "/" (or "\" from some packers)
  bool encrypted = false;
  std::uint16_t encryptionMethod = 0;  // libzip's ZIP_EM_* code; 0 for none
};

// One open entry. Must not outlive the reader that opened it.
class EntryStream {
public:
  EntryStream(EntryStream&&) noexcept;
  EntryStream& operator=(EntryStream&&) noexcept;
  ~EntryStream();

  // Copies up to capacity bytes into buffer; returns 0 once the entry is exhausted. The end of
  // the entry is where the size and CRC are verified, so a caller that stops at 0 has good data.
  std::size_t Read(void* buffer, std::size_t capacity);
  const EntryInfo& info() const { return info_; }

private:
  friend class ZipReader;
  EntryStream(::zip_file* file, EntryInfo info);
  EntryStream(::zip_file* raw, EntryInfo info, const detail::RawEntry& rawEntry, const std::string& password);
  void Verify();

  ::zip_file* file_ = nullptr;
  std::unique_ptr<detail::EntryDecoder> decoder_;  // stored or deflated entries: the fast read
  EntryInfo info_;
  std::uint64_t read_ = 0;
  unsigned long crc_ = 0;
  bool finished_ = false;
};

class ZipReader {
public:
  // The archive file at path.
  static ZipReader OpenFile(const std::string& path, const std::string& password = {});
  // Borrowed bytes: they must stay alive and unchanged while the reader lives.
  static ZipReader OpenBytes(std::span<const std::uint8_t> bytes, const std::string& password = {});
  // Bytes the reader keeps for itself.
  static ZipReader OpenOwnedBytes(std::vector<std::uint8_t> bytes, const std::string& password = {});
  // A seekable stream; the reader owns it and destroys it when the reader closes.
  static ZipReader OpenStream(std::unique_ptr<std::istream> stream, const std::string& password = {});

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  const std::vector<EntryInfo>& Entries() const { return entries_; }

  EntryStream Open(std::uint64_t index);
  // The whole entry, read through a buffer of bufferSize bytes. Throws ZipError past the entry
  // limit, or when the entries this reader read into memory together pass the archive limit.
  std::vector<std::uint8_t> ReadAll(std::uint64_t index, std::size_t bufferSize = 131072);
  // The same into `out`, whose storage is reused (a caller reading many entries keeps one).
  void ReadAll(std::uint64_t index, std::vector<std::uint8_t>& out, std::size_t bufferSize = 131072);
  std::string ReadString(std::uint64_t index, std::size_t bufferSize = 131072);
  // ReadAll of each index, in order, handed to use(index, bytes); stored and deflated entries are
  // decoded on several threads meanwhile. The first entry that fails throws its ZipError once
  // every entry before it was handed over; the entries after it are not.
  void ReadEach(const std::vector<std::uint64_t>& indices,
                const std::function<void(std::uint64_t, std::vector<std::uint8_t>&&)>& use);

  // Releases the archive (and an owned stream); safe to call twice.
  void Close();

private:
  ZipReader() = default;
  static ZipReader FromSource(void* source, const std::string& password, const std::string& what);
  static ZipReader Adopt(::zip* archive, const std::string& password, const std::string& what);
  void ListEntries();
  void CheckCap(std::uint64_t index, std::uint64_t size) const;
  bool Fast(std::uint64_t index) const;
  std::vector<std::uint8_t> RawBytes(std::uint64_t index);
  void RawBytes(std::uint64_t index, std::vector<std::uint8_t>& bytes);

  ::zip* archive_ = nullptr;
  std::string password_;
  std::vector<detail::RawEntry> raw_;  // per entry, beside entries_
  std::unique_ptr<std::vector<std::uint8_t>> ownedBytes_;
  std::vector<EntryInfo> entries_;
  std::uint64_t readIntoMemory_ = 0;  // bytes ReadAll handed out so far
  std::vector<std::uint8_t> rawScratch_;  // ReadAll's raw bytes, reused from entry to entry
};

}  // namespace engine::zip
