/*
 * Opens a zip archive from a file, memory or a stream, lists its entries, and reads them piecewise
 * or whole into memory. The open functions end in Adopt, which sets the password and fills
 * entries_ and raw_, two vectors that share one index. Open and the in-memory reads ask Fast
 * whether EntryDecoder can take an entry's raw bytes; otherwise libzip decodes and EntryStream
 * verifies size and CRC. The in-memory reads also share readIntoMemory_, the running total that
 * CheckCap holds against the archive limit. ReadEach keeps its libzip calls on the calling thread
 * and spreads only the decoding.
 */
#include "engine/zip/zip_reader.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <exception>
#include <limits>
#include <thread>
#include <utility>

#include "engine/core/settings.h"
#include "engine/zip/entry_decoder.h"
#include "engine/zip/error_record.h"

namespace engine::zip {
namespace {

// A libzip source over a seekable std::istream; owns the stream.
struct StreamSource {
  std::unique_ptr<std::istream> in;
  // Measured once by OpenStream; it answers ZIP_SOURCE_STAT and bounds the offsets computed for a
  // seek.
  std::uint64_t size = 0;
  ErrorRecord record;  // what the callback reports back to libzip
};

// Serves libzip's source commands from the stream. When open, read or seek fails, the code goes
// into record and -1 is returned; libzip then fetches the code through ZIP_SOURCE_ERROR.
zip_int64_t StreamCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<StreamSource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      // A read that ran into the end leaves failbit set, and seekg cannot move a failed stream, so
      // the state is cleared before rewinding.
      s->in->clear();
      s->in->seekg(0);
      return s->in->fail() ? (zip_error_set(&s->record.error, ZIP_ER_SEEK, 0), -1) : 0;
    case ZIP_SOURCE_READ: {
      std::uint64_t want = std::min<std::uint64_t>(len, static_cast<std::uint64_t>(std::numeric_limits<std::streamsize>::max()));
      s->in->read(static_cast<char*>(data), static_cast<std::streamsize>(want));
      // A short read at the end sets eofbit and failbit but not badbit, and is no error: gcount
      // gives the bytes that did arrive, and 0 tells libzip that the data is over.
      if (s->in->bad()) {
        zip_error_set(&s->record.error, ZIP_ER_READ, 0);
        return -1;
      }
      return s->in->gcount();
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->record.error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->size = s->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->record.error, data, len);
    case ZIP_SOURCE_FREE:
      // The stream dies with the state here, so s must not be touched after this line.
      delete s;
      return 0;
    case ZIP_SOURCE_SEEK: {
      // tellg returns -1 on a failed stream, which would spoil the base of a relative seek, so
      // flags left by a read at the end are dropped first.
      s->in->clear();
      zip_int64_t offset = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(s->in->tellg()), s->size,
                                                          data, len, &s->record.error);
      if (offset < 0) return -1;
      s->in->seekg(offset);
      return s->in->fail() ? (zip_error_set(&s->record.error, ZIP_ER_SEEK, 0), -1) : 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s->in->tellg());
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
      zip_error_set(&s->record.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Fits zip_fread to EntryDecoder::Pull, whose convention it shares: a byte count, 0 at the end,
// negative on error. The context is the raw zip_file_t, which stays owned by the EntryStream.
std::int64_t PullRaw(void* context, std::uint8_t* buffer, std::size_t capacity) {
  return zip_fread(static_cast<zip_file_t*>(context), buffer, capacity);
}

}  // namespace

// ---- EntryStream ----

EntryStream::EntryStream(::zip_file* file, EntryInfo info)
    : file_(file), info_(std::move(info)), crc_(crc32(0L, Z_NULL, 0)) {}

// Takes over a handle opened for raw bytes and sets up a decoder that pulls from it. The decoder
// is built from info_, since the parameter info has already been moved from.
EntryStream::EntryStream(::zip_file* raw, EntryInfo info, const detail::RawEntry& rawEntry, const std::string& password)
    : file_(raw), info_(std::move(info)) {
  try {
    decoder_ = std::make_unique<detail::EntryDecoder>(info_, rawEntry, password, PullRaw, raw);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the handle has to be
    // closed by hand.
    zip_fclose(file_);
    file_ = nullptr;
    throw;
  }
}

// Nulling the other stream's file_ leaves one owner to close the handle. The decoder keeps working
// after the move because its context is the handle itself, not the address of the stream.
EntryStream::EntryStream(EntryStream&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      decoder_(std::move(other.decoder_)),
      info_(std::move(other.info_)),
      read_(other.read_),
      crc_(other.crc_),
      finished_(other.finished_) {}

EntryStream& EntryStream::operator=(EntryStream&& other) noexcept {
  if (this != &other) {
    if (file_ != nullptr) zip_fclose(file_);
    decoder_.reset();
    file_ = std::exchange(other.file_, nullptr);
    decoder_ = std::move(other.decoder_);
    info_ = std::move(other.info_);
    read_ = other.read_;
    crc_ = other.crc_;
    finished_ = other.finished_;
  }
  return *this;
}

EntryStream::~EntryStream() {
  decoder_.reset();
  if (file_ != nullptr) zip_fclose(file_);
}

// Returns bytes from the decoder if there is one, else from libzip while keeping the count and CRC
// that Verify needs. A capacity of 0 returns 0 without marking the entry finished, so it says
// nothing about the end.
std::size_t EntryStream::Read(void* buffer, std::size_t capacity) {
  if (finished_ || capacity == 0) return 0;
  if (file_ == nullptr) throw ZipError("entry \"" + info_.name + "\": not open");
  // The decoder checks size and CRC itself before it returns 0, so this branch leaves crc_ alone
  // and skips Verify.
  if (decoder_) {
    std::size_t n = decoder_->Read(static_cast<std::uint8_t*>(buffer), capacity);
    if (n == 0) finished_ = true;
    read_ += n;
    return n;
  }
  zip_int64_t n = zip_fread(file_, buffer, capacity);
  if (n < 0) throw ZipError("entry \"" + info_.name + "\": " + zip_file_strerror(file_));
  if (n == 0) {
    finished_ = true;
    Verify();
    return 0;
  }
  read_ += static_cast<std::uint64_t>(n);
  // zlib's crc32 takes a 32-bit length; our reads are bounded by the caller's buffer.
  const auto* bytes = static_cast<const Bytef*>(buffer);
  std::uint64_t left = static_cast<std::uint64_t>(n);
  while (left > 0) {
    // Pieces of at most 1 GiB fit zlib's uInt length: a read of 2.5 GiB is summed as 1, 1 and 0.5
    // GiB, each continuing from the previous crc_.
    uInt chunk = static_cast<uInt>(std::min<std::uint64_t>(left, 1u << 30));
    crc_ = crc32(crc_, bytes, chunk);
    bytes += chunk;
    left -= chunk;
  }
  return static_cast<std::size_t>(n);
}

// Runs when libzip reports the end of an entry. The size is compared first, so truncated data is
// reported with its byte counts rather than as a CRC mismatch; an entry listed without a CRC is
// checked by size alone.
void EntryStream::Verify() {
  if (read_ != info_.size) {
    throw ZipError("entry \"" + info_.name + "\": " + CodeText(ZIP_ER_INCONS) + " (read " +
                   std::to_string(read_) + " of " + std::to_string(info_.size) + " bytes)");
  }
  if (info_.hasCrc && static_cast<std::uint32_t>(crc_) != info_.crc) {
    throw ZipError("entry \"" + info_.name + "\": " + CodeText(ZIP_ER_CRC));
  }
}

// ---- ZipReader ----

ZipReader ZipReader::FromSource(void* source, const std::string& password, const std::string& what) {
  auto* src = static_cast<zip_source_t*>(source);
  ErrorRecord record;
  zip_t* archive = zip_open_from_source(src, ZIP_RDONLY, &record.error);
  if (archive == nullptr) {
    // zip_open_from_source takes the source over only when it succeeds. After a failure it is
    // still ours, and freeing it also releases a StreamSource through ZIP_SOURCE_FREE.
    zip_source_free(src);
    throw ZipError(what + ": " + record.Text());
  }
  return Adopt(archive, password, what);
}

// Takes the open archive (discarded with the reader if anything below fails).
ZipReader ZipReader::Adopt(::zip* archive, const std::string& password, const std::string& what) {
  ZipReader reader;
  reader.archive_ = archive;
  reader.password_ = password;
  // The password is kept twice: libzip's default serves entries that libzip decodes itself, while
  // password_ is what EntryDecoder receives.
  if (!password.empty() && zip_set_default_password(archive, password.c_str()) != 0) {
    throw ZipError(what + ": " + zip_strerror(archive));
  }
  reader.ListEntries();
  return reader;
}

ZipReader ZipReader::OpenFile(const std::string& path, const std::string& password) {
  const std::string what = "archive \"" + path + "\"";
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) throw ZipError(what + ": " + CodeText(code));
  return Adopt(archive, password, what);
}

ZipReader ZipReader::OpenBytes(std::span<const std::uint8_t> bytes, const std::string& password) {
  // libzip would take zero bytes for an empty archive; here "no bytes" is "no archive".
  if (bytes.empty()) throw ZipError("archive in memory: " + CodeText(ZIP_ER_NOZIP));
  ErrorRecord record;
  // The 0 tells libzip not to free the buffer, so the bytes remain the caller's, or ownedBytes_
  // when called through OpenOwnedBytes.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &record.error);
  if (src == nullptr) throw ZipError("archive in memory: " + record.Text());
  return FromSource(src, password, "archive in memory");
}

ZipReader ZipReader::OpenOwnedBytes(std::vector<std::uint8_t> bytes, const std::string& password) {
  // The archive points into this vector's storage. Holding it on the heap keeps that address fixed
  // when the reader is moved, and if OpenBytes throws, the archive is discarded before the bytes
  // go.
  auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(bytes));
  ZipReader reader = OpenBytes(std::span<const std::uint8_t>(*owned), password);
  reader.ownedBytes_ = std::move(owned);
  return reader;
}

ZipReader ZipReader::OpenStream(std::unique_ptr<std::istream> stream, const std::string& password) {
  if (!stream || !*stream) throw ZipError("archive stream: " + CodeText(ZIP_ER_READ));
  auto state = std::make_unique<StreamSource>();
  state->in = std::move(stream);
  // The size is taken from the end position, so a stream that cannot seek is refused here, before
  // libzip sees it.
  state->in->seekg(0, std::ios::end);
  std::streamoff end = state->in->tellg();
  state->in->seekg(0);
  if (end < 0 || state->in->fail()) throw ZipError("archive stream: " + CodeText(ZIP_ER_SEEK));
  state->size = static_cast<std::uint64_t>(end);
  if (state->size == 0) throw ZipError("archive stream: " + CodeText(ZIP_ER_NOZIP));
  ErrorRecord record;
  zip_source_t* src = zip_source_function_create(StreamCallback, state.get(), &record.error);
  if (src == nullptr) throw ZipError("archive stream: " + record.Text());
  state.release();  // the source frees it (ZIP_SOURCE_FREE)
  return FromSource(src, password, "archive stream");
}

// The libzip handle itself does not change, so streams opened earlier stay usable as long as the
// new owner lives. rawScratch_ is not carried over, as it holds nothing that must last between
// calls.
ZipReader::ZipReader(ZipReader&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)),
      password_(std::move(other.password_)),
      raw_(std::move(other.raw_)),
      ownedBytes_(std::move(other.ownedBytes_)),
      entries_(std::move(other.entries_)),
      readIntoMemory_(std::exchange(other.readIntoMemory_, 0)) {}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
  if (this != &other) {
    Close();
    archive_ = std::exchange(other.archive_, nullptr);
    password_ = std::move(other.password_);
    raw_ = std::move(other.raw_);
    ownedBytes_ = std::move(other.ownedBytes_);
    entries_ = std::move(other.entries_);
    readIntoMemory_ = std::exchange(other.readIntoMemory_, 0);
  }
  return *this;
}

ZipReader::~ZipReader() { Close(); }

void ZipReader::Close() {
  // The archive goes before ownedBytes_, because its source reads from those bytes. Nulling
  // archive_ makes a second call harmless and lets Open report a closed archive; entries_ stays
  // listed.
  if (archive_ != nullptr) zip_discard(archive_);  // read-only: nothing to write back
  archive_ = nullptr;
  ownedBytes_.reset();
}

// Fills entries_ and raw_ in step, one element each per archive index, so one index is valid for
// both. Fields that libzip does not mark valid get a neutral value instead of being read.
void ZipReader::ListEntries() {
  zip_int64_t count = zip_get_num_entries(archive_, 0);
  if (count < 0) throw ZipError(std::string("archive: ") + zip_strerror(archive_));
  entries_.clear();
  entries_.reserve(static_cast<std::size_t>(count));
  raw_.clear();
  raw_.reserve(static_cast<std::size_t>(count));
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, i, 0, &st) != 0) throw ZipError(std::string("archive: ") + zip_strerror(archive_));
    EntryInfo info;
    info.index = i;
    info.name = (st.valid & ZIP_STAT_NAME) && st.name != nullptr ? st.name : "";
    info.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    info.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    info.hasCrc = (st.valid & ZIP_STAT_CRC) != 0;
    info.crc = info.hasCrc ? st.crc : 0;
    // The emptiness test comes first because back() on an empty string is undefined.
    info.isDirectory = !info.name.empty() && (info.name.back() == '/' || info.name.back() == '\\');
    info.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    info.encryptionMethod = info.encrypted ? st.encryption_method : ZIP_EM_NONE;
    entries_.push_back(std::move(info));
    detail::RawEntry raw;
    // 0xFFFF marks an unknown method; it is neither stored (0) nor deflated (8).
    raw.compressionMethod = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0xFFFF;
    if (st.valid & ZIP_STAT_MTIME) {
      // The DOS time back from libzip's local time, as its own password check computes it.
      std::tm tm{};
      if (localtime_r(&st.mtime, &tm) != nullptr) {
        // Hours take bits 11 to 15, minutes bits 5 to 10, and seconds are halved into bits 0 to 4.
        // For 13:45:30 that is 26624 + 1440 + 15 = 28079, or 0x6DAF, so timeCheck becomes 0x6D.
        const unsigned dostime = (static_cast<unsigned>(tm.tm_hour) << 11) | (static_cast<unsigned>(tm.tm_min) << 5) |
                                 (static_cast<unsigned>(tm.tm_sec) >> 1);
        raw.hasTimeCheck = true;
        raw.timeCheck = static_cast<std::uint8_t>(dostime >> 8);
      }
    }
    raw_.push_back(raw);
  }
}

// Picks the way an entry is read: raw bytes through the decoder when Fast allows it, else libzip's
// own decoding. The entry's info is copied into the stream.
EntryStream ZipReader::Open(std::uint64_t index) {
  if (archive_ == nullptr) throw ZipError("archive: closed");
  if (index >= entries_.size()) throw ZipError("archive: " + CodeText(ZIP_ER_INVAL) + " (no entry " + std::to_string(index) + ")");
  const EntryInfo& entry = entries_[index];
  // Opening an entry of another method (AES, strong encryption) with a password set makes libzip
  // keep the archive's source alive past the close: refuse it before libzip sees it.
  if (entry.encrypted && entry.encryptionMethod != ZIP_EM_TRAD_PKWARE) {
    throw ZipError("entry \"" + entry.name + "\": " + CodeText(ZIP_ER_ENCRNOTSUPP) + " (method " +
                   std::to_string(entry.encryptionMethod) + "; only classic zip encryption is read)");
  }
  if (Fast(index)) {
    if (entry.encrypted && password_.empty()) throw ZipError("entry \"" + entry.name + "\": " + CodeText(ZIP_ER_NOPASSWD));
    // Both flags are needed: the decoder does the decrypting and inflating itself, so libzip must
    // hand over the bytes just as they are stored.
    zip_file_t* raw = zip_fopen_index(archive_, index, ZIP_FL_COMPRESSED | ZIP_FL_ENCRYPTED);
    if (raw == nullptr) throw ZipError("entry \"" + entry.name + "\": " + zip_strerror(archive_));
    return EntryStream(raw, entry, raw_[index], password_);
  }
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (file == nullptr) throw ZipError("entry \"" + entries_[index].name + "\": " + zip_strerror(archive_));
  return EntryStream(file, entries_[index]);
}

// The range test guards both lookups, so callers may pass an unchecked index; false sends them on
// to Open, which throws for it.
bool ZipReader::Fast(std::uint64_t index) const {
  return index < entries_.size() && detail::Decodable(entries_[index], raw_[index]);
}

// Throws if size bytes more would pass the entry limit or what is left of the archive limit;
// exactly reaching a limit is allowed. With an entry limit of 100, an archive limit of 150 and 80
// bytes already read, 70 are left, so an entry of 90 fails with the archive message and one of 120
// with the entry message.
void ZipReader::CheckCap(std::uint64_t index, std::uint64_t size) const {
  const std::uint64_t entryLimit = engine::Settings::ZipEntryLimit();
  const std::uint64_t archiveLimit = engine::Settings::ZipArchiveLimit();
  // Subtracting only when something is left keeps the unsigned difference from wrapping to a huge
  // allowance.
  const std::uint64_t archiveLeft = archiveLimit > readIntoMemory_ ? archiveLimit - readIntoMemory_ : 0;
  if (size <= std::min(entryLimit, archiveLeft)) return;
  if (size > entryLimit) {
    throw ZipError("entry \"" + entries_[index].name + "\": expands to more than " + std::to_string(entryLimit) +
                   " bytes in memory (GAME_ZIP_ENTRY_LIMIT)");
  }
  throw ZipError("entry \"" + entries_[index].name + "\": the archive's entries expand to more than " +
                 std::to_string(archiveLimit) + " bytes in memory (GAME_ZIP_ARCHIVE_LIMIT)");
}

// The raw bytes of a fast entry, as stored (still encrypted and compressed).
std::vector<std::uint8_t> ZipReader::RawBytes(std::uint64_t index) {
  std::vector<std::uint8_t> bytes;
  RawBytes(index, bytes);
  return bytes;
}

// The same into `bytes`, whose storage is reused.
void ZipReader::RawBytes(std::uint64_t index, std::vector<std::uint8_t>& bytes) {
  const EntryInfo& entry = entries_[index];
  if (entry.encrypted && password_.empty()) throw ZipError("entry \"" + entry.name + "\": " + CodeText(ZIP_ER_NOPASSWD));
  zip_file_t* raw = zip_fopen_index(archive_, index, ZIP_FL_COMPRESSED | ZIP_FL_ENCRYPTED);
  if (raw == nullptr) throw ZipError("entry \"" + entry.name + "\": " + zip_strerror(archive_));
  // Exactly the stored compressed size (libzip reads no further); raw bytes that could not
  // expand within the cap are refused before they are read.
  const std::uint64_t limit = std::min(engine::Settings::ZipEntryLimit(), engine::Settings::ZipArchiveLimit());
  // The margin of an eighth plus 1024 bytes allows for data that grew slightly when compressed: a
  // limit of 8000 lets 10024 raw bytes through.
  if (entry.compressedSize > limit + limit / 8 + 1024) {
    zip_fclose(raw);
    // The largest 64-bit value stands for a size beyond the cap, so CheckCap throws its usual
    // message; the handle is closed beforehand for that reason.
    CheckCap(index, std::numeric_limits<std::uint64_t>::max());
  }
  bytes.resize(static_cast<std::size_t>(entry.compressedSize));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    zip_int64_t n = zip_fread(raw, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      // The text belongs to the handle, so it is copied before the close.
      std::string text = zip_file_strerror(raw);
      zip_fclose(raw);
      throw ZipError("entry \"" + entry.name + "\": " + text);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  zip_fclose(raw);
  // If the data ended early, the buffer shrinks to what arrived, so the decoder is not fed zero
  // padding as if it were entry data.
  bytes.resize(filled);
}

std::vector<std::uint8_t> ZipReader::ReadAll(std::uint64_t index, std::size_t bufferSize) {
  std::vector<std::uint8_t> out;
  ReadAll(index, out, bufferSize);
  return out;
}

// Checks the stated size first, then decodes the raw bytes in one go or loops over an EntryStream.
// The total in readIntoMemory_ grows only after success, so a failed entry uses up none of the
// archive limit.
void ZipReader::ReadAll(std::uint64_t index, std::vector<std::uint8_t>& out, std::size_t bufferSize) {
  if (index < entries_.size()) CheckCap(index, entries_[index].size);
  // A closed archive or a bad index falls through to Open below, which throws the matching error.
  if (Fast(index) && archive_ != nullptr) {
    const EntryInfo& entry = entries_[index];
    RawBytes(index, rawScratch_);
    detail::EntryDecoder decoder(entry, raw_[index], password_, std::move(rawScratch_));
    // The raw buffer comes back for the next entry, also when this one fails.
    struct GiveBack {
      detail::EntryDecoder& decoder;
      std::vector<std::uint8_t>& to;
      // giveBack is declared after decoder and so destroyed before it, which means the decoder is
      // still alive when its buffer is taken back.
      ~GiveBack() { to = decoder.TakeInput(); }
    } giveBack{decoder, rawScratch_};
    decoder.ReadWhole(out);
    readIntoMemory_ += out.size();
    return;
  }
  EntryStream stream = Open(index);
  const std::size_t chunk = std::max<std::size_t>(bufferSize, 1);
  // The stored size is only a hint (a damaged header could claim anything); it is within the cap.
  // The first read asks for that much and one byte more, later ones a chunk each.
  const std::size_t hint = static_cast<std::size_t>(std::min<std::uint64_t>(stream.info().size, 64u << 20)) + 1;
  out.clear();
  std::size_t filled = 0;
  for (;;) {
    if (out.size() == filled) out.resize(filled == 0 ? hint : filled + chunk);
    std::size_t n = stream.Read(out.data() + filled, out.size() - filled);
    if (n == 0) break;
    filled += n;
    // Counts the bytes really produced, so an entry that expands past its stated size is still
    // stopped at the limits.
    CheckCap(index, filled);
  }
  out.resize(filled);
  readIntoMemory_ += filled;
}

// Works in three passes: fetch on this thread, decode in parallel, then hand over in order on this
// thread. The raw bytes and results of the whole batch are held in memory before the first call to
// use.
void ZipReader::ReadEach(const std::vector<std::uint64_t>& indices,
                         const std::function<void(std::uint64_t, std::vector<std::uint8_t>&&)>& use) {
  struct Slot {
    std::uint64_t index = 0;
    bool fast = false;
    std::vector<std::uint8_t> raw;  // fast entries: the raw bytes, decrypted and inflated on a thread
    std::vector<std::uint8_t> bytes;
    std::exception_ptr error;
  };
  // Sized once and never resized, so references to slots stay valid while the threads work.
  std::vector<Slot> slots(indices.size());
  // Caps, raw bytes and entries of other methods one by one (libzip is not shared between
  // threads), up to the first failure.
  std::size_t fetched = 0;
  for (; fetched < indices.size(); ++fetched) {
    Slot& slot = slots[fetched];
    slot.index = indices[fetched];
    try {
      if (Fast(slot.index) && archive_ != nullptr) {
        CheckCap(slot.index, entries_[slot.index].size);
        slot.raw = RawBytes(slot.index);
        slot.fast = true;
        // Counted already at fetch time, so that CheckCap for the next index sees this entry
        // although it is not decoded yet.
        readIntoMemory_ += entries_[slot.index].size;  // a decoded entry has exactly its stated size
      } else {
        slot.bytes = ReadAll(slot.index);
      }
    } catch (...) {
      slot.error = std::current_exception();
      // Takes the failed slot into the range, so the last loop reaches it and rethrows its error
      // in turn.
      ++fetched;
      break;
    }
  }
  // Decrypting, inflating and checking, on several threads.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // The atomic counter gives each slot to one thread, which alone writes to it; entries_, raw_
    // and password_ are only read here. That is why no lock is needed.
    for (std::size_t i = next++; i < fetched; i = next++) {
      Slot& slot = slots[i];
      if (!slot.fast) continue;
      try {
        detail::EntryDecoder decoder(entries_[slot.index], raw_[slot.index], password_, std::move(slot.raw));
        slot.bytes = decoder.ReadWhole();
      } catch (...) {
        // An exception leaving a thread's function would end the program, so it is kept in the
        // slot for the calling thread.
        slot.error = std::current_exception();
      }
    }
  };
  // One thread per eight entries, rounded up past each full eight, at most 8 and no more than the
  // hardware offers: 20 entries give 20 / 8 + 1 = 3. hardware_concurrency may return 0, hence the
  // lower bound of 1.
  const std::size_t threads = std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, fetched / 8 + 1});
  {
    std::vector<std::jthread> pool;
    // Starts at 1 because the calling thread also runs work. The jthreads join at the end of this
    // block, so the slots are complete before the loop below reads them.
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
  }
  for (std::size_t i = 0; i < fetched; ++i) {
    // Going in index order makes the earliest failure win, even if a later entry failed first on
    // another thread.
    if (slots[i].error) std::rethrow_exception(slots[i].error);
    use(slots[i].index, std::move(slots[i].bytes));
  }
}

std::string ZipReader::ReadString(std::uint64_t index, std::size_t bufferSize) {
  std::vector<std::uint8_t> bytes = ReadAll(index, bufferSize);
  // Built from a range, so zero bytes inside the entry are kept.
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace engine::zip
