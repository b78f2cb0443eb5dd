/*
 * Decodes one zip entry, stored or deflated and optionally encrypted with the classic scheme, into
 * plain bytes. Raw bytes arrive through a pull callback or as one buffer, are decrypted in place,
 * and are then copied or inflated by Read. The cipher keys carry over from password to header to
 * data, so each byte must be decrypted once and in order. The final size and CRC are compared only
 * in the Read call that returns 0, so output is unverified until then. Failures throw ZipError
 * through Fail.
 */
#include "engine/zip/entry_decoder.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace engine::zip::detail {
namespace {

// Each entry is the result of eight shift steps on one byte value, so the key update can handle a
// whole byte with one lookup. The table is computed at compile time.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrc = MakeCrcTable();

constexpr std::size_t kHeader = 12;  // the classic scheme's encryption header
constexpr std::size_t kChunk = 65536;

inline void UpdateKeys(std::uint32_t* keys, std::uint8_t plain) {
  // The order matters: the second key uses the new first key, and the third uses the new second
  // one.
  keys[0] = kCrc[(keys[0] ^ plain) & 0xFF] ^ (keys[0] >> 8);
  keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
  keys[2] = kCrc[(keys[2] ^ (keys[1] >> 24)) & 0xFF] ^ (keys[2] >> 8);
}

inline void Decrypt(std::uint32_t* keys, std::uint8_t* data, std::size_t n) {
  // The loop works on local copies of the keys; the write-back at the end lets the next chunk
  // continue where this one stopped.
  std::uint32_t k0 = keys[0], k1 = keys[1], k2 = keys[2];
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t t = (k2 | 2) & 0xFFFF;
    // The mask byte comes from the keys before this byte is mixed in. With t at most 65535 the
    // product fits in 32 bits.
    const auto plain = static_cast<std::uint8_t>(data[i] ^ static_cast<std::uint8_t>((t * (t ^ 1)) >> 8));
    data[i] = plain;
    k0 = kCrc[(k0 ^ plain) & 0xFF] ^ (k0 >> 8);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = kCrc[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
  }
  keys[0] = k0;
  keys[1] = k1;
  keys[2] = k2;
}

std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    // zlib takes a uInt length, which can be narrower than size_t, so long data is fed in pieces
    // of at most 1 GiB.
    const auto chunk = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
    crc = static_cast<std::uint32_t>(crc32(crc, data, chunk));
    data += chunk;
    n -= chunk;
  }
  return crc;
}

}  // namespace

// To be asked before decoding: EntryDecoder treats any method but deflate as stored and any
// encrypted entry as the classic scheme.
bool Decodable(const EntryInfo& info, const RawEntry& raw) {
  if (raw.compressionMethod != ZIP_CM_STORE && raw.compressionMethod != ZIP_CM_DEFLATE) return false;
  return !info.encrypted || info.encryptionMethod == ZIP_EM_TRAD_PKWARE;
}

EntryDecoder::EntryDecoder(const EntryInfo& info, const RawEntry& raw, const std::string& password, Pull pull,
                           void* context)
    : info_(info), raw_(raw), pull_(pull), context_(context), input_(kChunk), rawLeft_(info.compressedSize) {
  Start(password);
}

EntryDecoder::EntryDecoder(const EntryInfo& info, const RawEntry& raw, const std::string& password,
                           std::vector<std::uint8_t> all)
    : info_(info), raw_(raw), input_(std::move(all)), inEnd_(input_.size()), rawDone_(true) {
  Start(password);
}

EntryDecoder::~EntryDecoder() {
  if (inflating_) inflateEnd(&z_);
}

void EntryDecoder::Fail(int code, const std::string& detail) const {
  throw ZipError("entry \"" + info_.name + "\": " + CodeText(code) + detail);
}

bool EntryDecoder::Refill() {
  if (rawDone_ || rawLeft_ == 0) return false;
  // Never asks for more than the entry has left, so the pull does not run into whatever follows
  // it.
  const std::int64_t got = pull_(context_, input_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(input_.size(), rawLeft_)));
  if (got < 0) Fail(ZIP_ER_READ);
  const auto n = static_cast<std::size_t>(got);
  if (n == 0) {
    // An early end is not an error here; Read notices it as a cut deflate stream or a short size.
    rawDone_ = true;
    return false;
  }
  rawLeft_ -= std::min<std::uint64_t>(n, rawLeft_);
  inPos_ = 0;
  inEnd_ = n;
  if (encrypted_) Decrypt(keys_, input_.data(), n);
  return true;
}

void EntryDecoder::Start(const std::string& password) {
  crc_ = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  if (info_.encrypted) {
    if (password.empty()) Fail(ZIP_ER_NOPASSWD);
    keys_[0] = 0x12345678u;
    keys_[1] = 0x23456789u;
    keys_[2] = 0x34567890u;
    for (char c : password) UpdateKeys(keys_, static_cast<std::uint8_t>(c));
    std::uint8_t header[kHeader];
    std::size_t have = 0;
    if (rawDone_) {
      if (inEnd_ < kHeader) Fail(ZIP_ER_EOF);
      std::memcpy(header, input_.data(), kHeader);
      inPos_ = kHeader;
    } else {
      // A pull may deliver fewer bytes than asked for, so the header is collected in a loop.
      while (have < kHeader) {
        if (rawLeft_ < kHeader - have) Fail(ZIP_ER_EOF);
        const std::int64_t n = pull_(context_, header + have, kHeader - have);
        if (n < 0) Fail(ZIP_ER_READ);
        if (n == 0) Fail(ZIP_ER_EOF);
        have += static_cast<std::size_t>(n);
        rawLeft_ -= static_cast<std::uint64_t>(n);
      }
    }
    // The whole header is decrypted although only its last byte is compared, because this also
    // brings the keys to the state the data needs.
    Decrypt(keys_, header, kHeader);
    // One matching byte is enough, either the time check or the top byte of the CRC: for
    // 0xA1B2C3D4 that is 0xA1. A wrong password can therefore pass by chance and show up only in
    // later checks.
    const std::uint8_t check = header[kHeader - 1];
    const bool timeOk = raw_.hasTimeCheck && check == raw_.timeCheck;
    const bool crcOk = info_.hasCrc && check == static_cast<std::uint8_t>(info_.crc >> 24);
    if (!timeOk && !crcOk) Fail(ZIP_ER_WRONGPASSWD);
    encrypted_ = true;
    // A buffer given whole never passes through Refill, so its data is decrypted here at once.
    if (rawDone_) Decrypt(keys_, input_.data() + inPos_, inEnd_ - inPos_);
  }
  if (raw_.compressionMethod == ZIP_CM_DEFLATE) {
    // Negative window bits select raw deflate data without a zlib header, as zip entries hold it.
    // This is the last step that can throw: an exception from a constructor skips the destructor,
    // which would release the inflate state.
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) Fail(ZIP_ER_MEMORY);
    inflating_ = true;
  }
}

std::size_t EntryDecoder::Read(std::uint8_t* out, std::size_t capacity) {
  // A zero capacity also returns 0, but that does not mean the entry has ended.
  if (finished_ || capacity == 0) return 0;
  std::size_t filled = 0;
  while (filled < capacity && !streamEnd_) {
    // Refill overwrites the buffer, so it may run only when all earlier input is used up.
    const bool haveInput = inPos_ < inEnd_ || Refill();
    if (!inflating_) {
      if (!haveInput) {
        streamEnd_ = true;
        break;
      }
      const std::size_t n = std::min(capacity - filled, inEnd_ - inPos_);
      std::memcpy(out + filled, input_.data() + inPos_, n);
      inPos_ += n;
      filled += n;
      continue;
    }
    // Without input inflate may still hold output from earlier input.
    z_.next_in = input_.data() + inPos_;
    z_.avail_in = static_cast<uInt>(std::min<std::size_t>(inEnd_ - inPos_, 1u << 30));
    z_.next_out = out + filled;
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity - filled, 1u << 30));
    const uInt inBefore = z_.avail_in;
    const uInt outBefore = z_.avail_out;
    const int rc = inflate(&z_, Z_NO_FLUSH);
    inPos_ += inBefore - z_.avail_in;
    filled += outBefore - z_.avail_out;
    if (rc == Z_STREAM_END) {
      streamEnd_ = true;
    } else if (rc == Z_BUF_ERROR || (rc == Z_OK && !haveInput && z_.avail_out != 0)) {
      // With input still at hand the loop simply goes round again.
      if (!haveInput) Fail(ZIP_ER_EOF);  // the deflate stream stopped short
    } else if (rc != Z_OK) {
      Fail(rc == Z_MEM_ERROR ? ZIP_ER_MEMORY : ZIP_ER_COMPRESSED_DATA);
    }
  }
  produced_ += filled;
  // Checked on each call, so an entry that expands too far is stopped without decoding the rest.
  if (produced_ > info_.size) {
    Fail(ZIP_ER_INCONS, " (more than the " + std::to_string(info_.size) + " bytes the header states)");
  }
  crc_ = Crc(crc_, out, filled);
  // The end checks below need a call that yields nothing: 10 bytes read 4 at a time return 4, 4, 2
  // and then 0, and only the last call verifies.
  if (filled > 0) return filled;
  finished_ = true;
  if (produced_ != info_.size) {
    Fail(ZIP_ER_INCONS, " (read " + std::to_string(produced_) + " of " + std::to_string(info_.size) + " bytes)");
  }
  if (info_.hasCrc && crc_ != info_.crc) Fail(ZIP_ER_CRC);
  return 0;
}

std::vector<std::uint8_t> EntryDecoder::ReadWhole() {
  std::vector<std::uint8_t> out;
  ReadWhole(out);
  return out;
}

std::vector<std::uint8_t> EntryDecoder::TakeInput() {
  // Hands the buffer to the caller and ends decoding; later reads return 0 without the size and
  // CRC checks.
  finished_ = true;
  inPos_ = inEnd_ = 0;
  return std::move(input_);
}

void EntryDecoder::ReadWhole(std::vector<std::uint8_t>& out) {
  // The extra byte also keeps the capacity above zero once all data is in: for size 5 the first
  // read may fill 5 of 6, and the next has room 1 and so reaches the end checks. An empty entry
  // works the same way.
  out.resize(static_cast<std::size_t>(info_.size) + 1);
  std::size_t filled = 0;
  // One byte of room past the stated size shows an entry that expands further.
  while (std::size_t n = Read(out.data() + filled, out.size() - filled)) {
    filled += n;
    if (filled == out.size()) Fail(ZIP_ER_INCONS, " (more than the " + std::to_string(info_.size) + " bytes the header states)");
  }
  out.resize(filled);
}

}  // namespace engine::zip::detail
