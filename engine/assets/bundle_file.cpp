/*
 * Turns a scene flag and an asset list into one byte image and back. EncodeBundle flattens the
 * table with the Put helpers, builds a 36-byte header of magic, version, flags, nonce and tag,
 * then appends the encrypted table. Both DecodeBundle overloads go the other way: Open checks the
 * header and decrypts, and only once its tag check has passed does ParseBody walk the table with
 * Reader. Writing and reading must agree on field order and on little-endian integers.
 */
#include "engine/assets/bundle_file.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "engine/core/read_file.h"

namespace engine {
namespace {

using F = BundleFileFormat;

// Low byte first whatever the host's byte order: 0x0102 is stored as 02 01.
void PutU16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xff));
}

// Writes a four-byte length, then the raw bytes, which is the form Reader::Span takes apart. The
// size is tested before the cast, which would otherwise drop its upper bits.
void PutBlob(Bytes& out, const std::uint8_t* data, std::size_t size) {
  if (size > 0xffffffffu) throw std::length_error("bundle entry too large");
  PutU32(out, static_cast<std::uint32_t>(size));
  out.insert(out.end(), data, data + size);
}

void PutString(Bytes& out, const std::string& s) {
  PutBlob(out, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Reads the asset table straight out of the opened body.
class Reader {
public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool U32(std::uint32_t& v) {
    if (size_ - pos_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(data_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool String(std::string& out) {
    const std::uint8_t* p = nullptr;
    std::uint32_t n = 0;
    if (!Span(p, n)) return false;
    out.assign(reinterpret_cast<const char*>(p), n);
    return true;
  }
  bool AtEnd() const { return pos_ == size_; }
  // Yields a pointer into the buffer, not a copy. U32 runs first and moves pos_ past the length,
  // so the bytes left are counted after it: with 10 bytes left and a length of 7, only 6 remain
  // and the call fails. pos_ never passes size_, so the subtraction cannot wrap.
  bool Span(const std::uint8_t*& p, std::uint32_t& n) {
    if (!U32(n) || size_ - pos_ < n) return false;
    p = data_ + pos_;
    pos_ += n;
    return true;
  }

private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Frees the context on normal and throwing exits alike. ctx is null when allocation fails, so
// users test it first.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Writes a count, then path, name, type and payload for each record. Nothing labels the fields, so
// ParseBody has to read them in exactly this order.
Bytes SerializeBody(const BundleContents& contents) {
  Bytes body;
  PutU32(body, static_cast<std::uint32_t>(contents.assets.size()));
  for (const AssetRecord& a : contents.assets) {
    PutString(body, a.path);
    PutString(body, a.name);
    PutString(body, a.type);
    PutBlob(body, a.payload.data(), a.payload.size());
  }
  return body;
}

bool Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

}  // namespace

Bytes EncodeBundle(const BundleContents& contents, const std::string& key) {
  if (key.size() != F::kKeySize) throw std::invalid_argument("bundle key must be 16 characters");
  Bytes body = SerializeBody(contents);

  Bytes out;
  out.insert(out.end(), std::begin(F::kMagic), std::end(F::kMagic));
  PutU16(out, F::kVersion);
  PutU16(out, contents.isScene ? F::kFlagScene : 0);
  std::uint8_t nonce[F::kNonceSize];
  if (RAND_bytes(nonce, sizeof nonce) != 1) throw std::runtime_error("no random nonce");
  out.insert(out.end(), nonce, nonce + sizeof nonce);
  const std::size_t tagAt = out.size();
  out.resize(out.size() + F::kTagSize);  // filled after sealing

  CipherCtx c;
  int len = 0;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  // The nonce length must be settled before the nonce is read, hence cipher, length, then key and
  // nonce. The update with a null output encrypts nothing: it feeds the first 20 header bytes into
  // the tag. The tag's own slot stays out, as its value is not known yet.
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, F::kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, k, nonce) != 1 ||
      EVP_EncryptUpdate(c.ctx, nullptr, &len, out.data(), static_cast<int>(tagAt)) != 1) {
    throw std::runtime_error("bundle encryption failed");
  }
  Bytes sealed(body.size() + 16);
  int total = 0;
  if (!body.empty()) {
    if (EVP_EncryptUpdate(c.ctx, sealed.data(), &len, body.data(), static_cast<int>(body.size())) != 1)
      throw std::runtime_error("bundle encryption failed");
    total = len;
  }
  if (EVP_EncryptFinal_ex(c.ctx, sealed.data() + total, &len) != 1) throw std::runtime_error("bundle encryption failed");
  total += len;
  sealed.resize(static_cast<std::size_t>(total));
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, F::kTagSize, out.data() + tagAt) != 1)
    throw std::runtime_error("bundle encryption failed");
  out.insert(out.end(), sealed.begin(), sealed.end());
  return out;
}

namespace {

// Opens the image of `size` bytes at `file`, writing the opened body to `body` (which may be
// file + kHeaderSize: GCM decrypts in place). Returns the body's size, or nullopt.
std::optional<std::size_t> Open(const std::uint8_t* file, std::size_t size, std::uint8_t* body, const std::string& key,
                                std::string* error) {
  if (key.size() != F::kKeySize) return Fail(error, "bundle key is not 16 characters"), std::nullopt;
  // Must come before the checks below, which read fixed header offsets, and before sealedSize,
  // which would wrap for a shorter file.
  if (size < F::kHeaderSize) return Fail(error, "file too short"), std::nullopt;
  if (std::memcmp(file, F::kMagic, 4) != 0) return Fail(error, "not a bundle file"), std::nullopt;
  if (GetU16(file + 4) != F::kVersion) return Fail(error, "unsupported bundle version"), std::nullopt;
  const std::uint8_t* nonce = file + 8;
  const std::size_t tagAt = 8 + F::kNonceSize;
  const std::size_t sealedSize = size - F::kHeaderSize;
  if (sealedSize > 0x7fffffffu) return Fail(error, "bundle too large"), std::nullopt;
  std::uint8_t tag[F::kTagSize];
  std::memcpy(tag, file + tagAt, sizeof tag);

  CipherCtx c;
  int len = 0;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  int total = 0;
  // Repeats the sealing setup, with the same 20 header bytes as associated data: a flipped scene
  // flag alters no ciphertext yet still fails the tag.
  bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, F::kNonceSize, nullptr) == 1 &&
            EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, k, nonce) == 1 &&
            EVP_DecryptUpdate(c.ctx, nullptr, &len, file, static_cast<int>(tagAt)) == 1;
  if (ok && sealedSize > 0) {
    // Plaintext lands in body before the tag has been checked, so body must not be used unless
    // Open returns a size. In place, the ciphertext is overwritten even on failure.
    ok = EVP_DecryptUpdate(c.ctx, body, &len, file + F::kHeaderSize, static_cast<int>(sealedSize)) == 1;
    total = len;
  }
  // GCM is a stream mode: the final step writes nothing, it only checks the tag.
  ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, F::kTagSize, tag) == 1 &&
       EVP_DecryptFinal_ex(c.ctx, body + total, &len) == 1;
  if (!ok) return Fail(error, "wrong key or damaged bundle"), std::nullopt;
  return static_cast<std::size_t>(total + len);
}

// `image`, when given, is the buffer holding the body; the payload that ends the body then takes
// the buffer over instead of a copy.
std::optional<BundleContents> ParseBody(bool isScene, const std::uint8_t* body, std::size_t size, std::string* error,
                                        Bytes* image = nullptr) {
  BundleContents contents;
  contents.isScene = isScene;
  Reader r(body, size);
  std::uint32_t count = 0;
  if (!r.U32(count)) return Fail(error, "malformed asset table"), std::nullopt;
  // Each record takes at least 16 bytes, which bounds what a bad count may reserve.
  contents.assets.reserve(std::min<std::size_t>(count, size / 16));
  for (std::uint32_t i = 0; i < count; ++i) {
    AssetRecord& a = contents.assets.emplace_back();
    const std::uint8_t* payload = nullptr;
    std::uint32_t n = 0;
    if (!r.String(a.path) || !r.String(a.name) || !r.String(a.type) || !r.Span(payload, n))
      return Fail(error, "malformed asset table"), std::nullopt;
    // Only the last payload may take the buffer: moving it to the front overwrites bytes that
    // earlier records were read from, and those are copied by now. A 5000-byte payload at body
    // offset 100 is shifted to the start of the image, which is cut to 5000 bytes and handed over.
    // The ranges can overlap, hence memmove.
    if (image != nullptr && i + 1 == count && r.AtEnd() && n >= 4096) {
      std::memmove(image->data(), payload, n);
      image->resize(n);
      a.payload = std::move(*image);
    } else {
      a.payload.assign(payload, payload + n);
    }
  }
  // Bytes left after the last record are an error too. AtEnd compares positions only, so it works
  // even after the image was moved away.
  if (!r.AtEnd()) return Fail(error, "malformed asset table"), std::nullopt;
  return contents;
}

// The flags sit at offset 6 in the plain header, which decrypting in place leaves untouched.
bool IsScene(const Bytes& file) { return file.size() >= 8 && (GetU16(file.data() + 6) & F::kFlagScene) != 0; }

}  // namespace

std::optional<BundleContents> DecodeBundle(const Bytes& file, const std::string& key, std::string* error) {
  // Room for the opened body, left uninitialised: the cipher writes every byte that is read.
  const std::size_t room = file.size() > F::kHeaderSize ? file.size() - F::kHeaderSize : 0;
  std::unique_ptr<std::uint8_t[]> body(new std::uint8_t[room + 1]);
  std::optional<std::size_t> size = Open(file.data(), file.size(), body.get(), key, error);
  if (!size) return std::nullopt;
  return ParseBody(IsScene(file), body.get(), *size, error);
}

std::optional<BundleContents> DecodeBundle(Bytes&& file, const std::string& key, std::string* error) {
  Bytes image = std::move(file);
  // image is an lvalue, so this picks the const overload, which reports the error. It also avoids
  // forming a body pointer beyond a short buffer.
  if (image.size() < F::kHeaderSize) return DecodeBundle(image, key, error);
  std::uint8_t* body = image.data() + F::kHeaderSize;
  std::optional<std::size_t> size = Open(image.data(), image.size(), body, key, error);
  if (!size) return std::nullopt;
  return ParseBody(IsScene(image), body, *size, error, &image);
}

std::optional<Bytes> ReadFileBytes(const std::string& path) { return ReadWholeFile(path); }

}  // namespace engine
