/*
 * Builds a zip archive through libzip, either at a path or in a memory source. The two factories
 * open the archive and hand the raw handles to a move-only object. A null archive_ is the one sign
 * that a writer is finished or moved from, and the add methods and Finish test it first. memory_
 * decides where the result goes: when it is set, Finish reads the bytes back through it, otherwise
 * libzip has written the file itself. The entry count picks between zip_close and a hand-written
 * empty archive.
 */
#include "engine/zip/zip_writer.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "engine/zip/error_record.h"

namespace engine::zip {

ZipWriter::ZipWriter(::zip* archive, ::zip_source* memory, std::string path, std::string password, int level)
    : archive_(archive), memory_(memory), path_(std::move(path)), password_(std::move(password)), level_(level) {}

ZipWriter ZipWriter::ToFile(const std::string& path, const std::string& password, int level) {
  int code = 0;
  // Failure comes back through code, since there is no archive yet to ask for an error text.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw ZipError("archive \"" + path + "\": " + CodeText(code));
  return ZipWriter(archive, nullptr, path, password, level);
}

ZipWriter ZipWriter::ToMemory(const std::string& password, int level) {
  ErrorRecord record;
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &record.error);
  if (memory == nullptr) throw ZipError("archive in memory: " + record.Text());
  zip_source_keep(memory);  // one reference for the archive, one for reading the result
  zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &record.error);
  if (archive == nullptr) {
    // zip_open_from_source takes over a reference only when it succeeds, so both are still owned
    // here and both must be dropped.
    zip_source_free(memory);
    zip_source_free(memory);
    throw ZipError("archive in memory: " + record.Text());
  }
  return ZipWriter(archive, memory, {}, password, level);
}

// Leaves the source with null handles, so its destructor releases nothing and its add methods and
// Finish throw.
ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)),
      memory_(std::exchange(other.memory_, nullptr)),
      path_(std::move(other.path_)),
      password_(std::move(other.password_)),
      level_(other.level_),
      entries_(other.entries_) {}

ZipWriter& ZipWriter::operator=(ZipWriter&& other) noexcept {
  if (this != &other) {
    // Discards this writer's own unfinished archive before the pointers are overwritten. Without
    // the self check above, assigning a writer to itself would destroy its archive.
    Release();
    archive_ = std::exchange(other.archive_, nullptr);
    memory_ = std::exchange(other.memory_, nullptr);
    path_ = std::move(other.path_);
    password_ = std::move(other.password_);
    level_ = other.level_;
    entries_ = other.entries_;
  }
  return *this;
}

ZipWriter::~ZipWriter() { Release(); }

// Drops the archive, with its reference to the memory source, and then the writer's own reference.
// Nulling both pointers makes a second call do nothing.
void ZipWriter::Release() {
  if (archive_ != nullptr) zip_discard(archive_);
  archive_ = nullptr;
  if (memory_ != nullptr) zip_source_free(memory_);
  memory_ = nullptr;
}

void ZipWriter::SetTime(std::uint64_t index, std::optional<std::time_t> mtime) {
  if (!mtime) return;  // libzip dates new entries now
  if (zip_file_set_mtime(archive_, index, *mtime, 0) != 0) throw ZipError(std::string("archive: ") + zip_strerror(archive_));
}

void ZipWriter::AddDirectory(const std::string& name, std::optional<std::time_t> mtime) {
  if (archive_ == nullptr) throw ZipError("archive: already finished");
  std::string folder = name;
  // The slash is what marks a folder in a zip: "maps" becomes "maps/", while "maps/" stays as it
  // is.
  if (folder.empty() || folder.back() != '/') folder += '/';
  zip_int64_t index = zip_dir_add(archive_, folder.c_str(), ZIP_FL_ENC_UTF_8);
  if (index < 0) throw ZipError("folder \"" + folder + "\": " + zip_strerror(archive_));
  ++entries_;
  SetTime(static_cast<std::uint64_t>(index), mtime);
}

void ZipWriter::AddFile(const std::string& name, std::string_view data, std::optional<std::time_t> mtime) {
  AddFile(name, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), mtime);
}

void ZipWriter::AddFile(const std::string& name, std::span<const std::uint8_t> data,
                        std::optional<std::time_t> mtime) {
  if (archive_ == nullptr) throw ZipError("archive: already finished");
  // The message is built when the lambda is called, so zip_strerror describes the call that has
  // just failed.
  auto refused = [&] { return ZipError("entry \"" + name + "\": " + zip_strerror(archive_)); };
  // libzip reads the data only at Finish, so it gets its own copy and frees it. An empty entry
  // gets no buffer: libzip does not take ownership of a zero-length one.
  void* copy = nullptr;
  if (!data.empty()) {
    copy = std::malloc(data.size());
    if (copy == nullptr) throw ZipError("entry \"" + name + "\": " + CodeText(ZIP_ER_MEMORY));
    std::memcpy(copy, data.data(), data.size());
  }
  zip_source_t* src = zip_source_buffer(archive_, copy, data.size(), copy != nullptr ? 1 : 0);
  if (src == nullptr) {
    // No source took the copy, so it is still owned here; free accepts the null of an empty entry.
    std::free(copy);
    throw refused();
  }
  zip_int64_t added = zip_file_add(archive_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (added < 0) {
    // A refused source stays with the caller, and freeing it frees the copy too. Once zip_file_add
    // succeeds the archive owns the source, so the failures further down must not free it.
    zip_source_free(src);
    throw refused();
  }
  auto index = static_cast<zip_uint64_t>(added);
  ++entries_;
  // Level 0 or below stores with flags 0, level 6 deflates at 6, and level 12 is capped to deflate
  // at 9.
  zip_int32_t method = level_ <= 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  zip_uint32_t flags = level_ <= 0 ? 0 : static_cast<zip_uint32_t>(level_ > 9 ? 9 : level_);
  if (zip_set_file_compression(archive_, index, method, flags) != 0) {
    throw refused();
  }
  // libzip derives the classic scheme's password check byte from the source's own date, so an
  // encrypted entry keeps that date: a changed one would make every password look wrong.
  if (password_.empty()) {
    SetTime(index, mtime);
  } else if (zip_file_set_encryption(archive_, index, ZIP_EM_TRAD_PKWARE, password_.c_str()) != 0) {
    throw refused();
  }
}

std::vector<std::uint8_t> ZipWriter::Finish() {
  if (archive_ == nullptr) throw ZipError("archive: already finished");
  if (entries_ == 0) return FinishEmpty();
  if (zip_close(archive_) != 0) {
    std::string text = zip_strerror(archive_);
    throw ZipError("archive: " + text);  // the destructor discards it
  }
  // A successful zip_close has freed the handle, so Release must not see it again. The null also
  // makes a later add or Finish throw.
  archive_ = nullptr;
  std::vector<std::uint8_t> bytes;
  if (memory_ == nullptr) return bytes;
  // The local now holds the last reference; with the member null, Release cannot free it a second
  // time.
  zip_source_t* memory = std::exchange(memory_, nullptr);
  zip_stat_t st;
  zip_stat_init(&st);
  bool ok = zip_source_stat(memory, &st) == 0 && zip_source_open(memory) == 0;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(st.size));
    zip_int64_t n = bytes.empty() ? 0 : zip_source_read(memory, bytes.data(), bytes.size());
    // A short read fails just as -1 does: 300 bytes read where 500 were expected is an error.
    ok = n == static_cast<zip_int64_t>(bytes.size());
    zip_source_close(memory);
  }
  // The error text lives in the source, so it is copied before the source is freed.
  std::string text = ok ? "" : zip_error_strerror(zip_source_error(memory));
  zip_source_free(memory);
  if (!ok) throw ZipError("archive in memory: " + text);
  return bytes;
}

// libzip writes nothing at all for an archive without entries; an empty archive is still an
// archive, so write the bare end-of-central-directory record.
std::vector<std::uint8_t> ZipWriter::FinishEmpty() {
  zip_discard(std::exchange(archive_, nullptr));
  if (memory_ != nullptr) zip_source_free(std::exchange(memory_, nullptr));
  std::vector<std::uint8_t> record = {0x50, 0x4b, 0x05, 0x06};
  // The 4 signature bytes are padded with 18 zeros to 22, which stands for no entries and no
  // comment.
  record.resize(22, 0);
  if (path_.empty()) return record;
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
  // Closing flushes, so a late write error shows in the stream state tested next, as does a failed
  // open.
  out.close();
  if (!out) throw ZipError("archive \"" + path_ + "\": " + CodeText(ZIP_ER_WRITE));
  return {};
}

}  // namespace engine::zip
