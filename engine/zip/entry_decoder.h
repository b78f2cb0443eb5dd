#pragma once
// The fast read of one stored or deflated entry, plain or under classic zip encryption: the
// entry's raw bytes (as libzip hands them with ZIP_FL_ENCRYPTED) are decrypted with a
// table-driven key update, inflated once and checked against the stored size and CRC once.
// Raw bytes come either all at once (a buffer the decoder owns, decrypted in place) or pulled
// in chunks from a source. Every fault is thrown as ZipError. Decoders share nothing, so
// several may run on separate threads.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/zip/zip_reader.h"

namespace engine::zip::detail {


// Whether an entry can be read by the decoder (stored or deflated; plain or classic).
bool Decodable(const EntryInfo& info, const RawEntry& raw);

class EntryDecoder {
public:
  // Pulls up to capacity raw bytes into buffer; 0 at the end of the raw data, negative on a
  // read error.
  using Pull = std::int64_t (*)(void* context, std::uint8_t* buffer, std::size_t capacity);

  // Raw bytes pulled through pull(context, ...) as the caller reads, never past the stored
  // compressed size.
  EntryDecoder(const EntryInfo& info, const RawEntry& raw, const std::string& password, Pull pull, void* context);
  // All raw bytes at once.
  EntryDecoder(const EntryInfo& info, const RawEntry& raw, const std::string& password, std::vector<std::uint8_t> all);
  EntryDecoder(const EntryDecoder&) = delete;
  EntryDecoder& operator=(const EntryDecoder&) = delete;
  ~EntryDecoder();

  // Up to capacity bytes of the entry; 0 once it is exhausted and checked.
  std::size_t Read(std::uint8_t* out, std::size_t capacity);

  // The whole entry, sized from its header (the caller has checked that size against its caps).
  std::vector<std::uint8_t> ReadWhole();
  // The same into `out`, reusing its storage.
  void ReadWhole(std::vector<std::uint8_t>& out);

  // The raw byte buffer, handed back for reuse (the decoder reads nothing after this).
  std::vector<std::uint8_t> TakeInput();

private:
  void Start(const std::string& password);
  bool Refill();  // false at the end of the raw data
  [[noreturn]] void Fail(int code, const std::string& detail = {}) const;

  EntryInfo info_;
  RawEntry raw_;
  Pull pull_ = nullptr;
  void* context_ = nullptr;
  std::vector<std::uint8_t> input_;
  std::size_t inPos_ = 0;
  std::size_t inEnd_ = 0;
  std::uint64_t rawLeft_ = 0;  // raw bytes still to pull (the stored compressed size)
  bool rawDone_ = false;
  bool encrypted_ = false;
  std::uint32_t keys_[3] = {0, 0, 0};
  z_stream z_{};
  bool inflating_ = false;
  bool streamEnd_ = false;
  bool finished_ = false;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
};

}  // namespace engine::zip::detail
