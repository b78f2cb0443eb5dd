#include "engine/assets/bundle_file.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "engine/core/read_file.h"

namespace engine {
namespace {

using F = BundleFileFormat;

void PutU16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xff));
}

void PutBlob(Bytes& out, const std::uint8_t* data, std::size_t size) {
  if (size > 0xffffffffu) throw std::length_error("bundle entry too large");
  PutU32(out, static_cast<std::uint32_t>(size));
  out.insert(out.end(), data, data + size);
}

void PutString(Bytes& out, const std::string& s) {
  PutBlob(out, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

class Reader {
public:
  Reader(const Bytes& b) : data_(b) {}
  bool U32(std::uint32_t& v) {
    if (data_.size() - pos_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(data_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool Blob(Bytes& out) {
    std::uint32_t n = 0;
    if (!U32(n) || data_.size() - pos_ < n) return false;
    out.assign(data_.begin() + static_cast<std::ptrdiff_t>(pos_), data_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return true;
  }
  bool String(std::string& out) {
    Bytes b;
    if (!Blob(b)) return false;
    out.assign(b.begin(), b.end());
    return true;
  }
  bool AtEnd() const { return pos_ == data_.size(); }

private:
  const Bytes& data_;
  std::size_t pos_ = 0;
};

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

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

std::optional<BundleContents> DecodeBundle(const Bytes& file, const std::string& key, std::string* error) {
  if (key.size() != F::kKeySize) return Fail(error, "bundle key is not 16 characters"), std::nullopt;
  if (file.size() < F::kHeaderSize) return Fail(error, "file too short"), std::nullopt;
  if (std::memcmp(file.data(), F::kMagic, 4) != 0) return Fail(error, "not a bundle file"), std::nullopt;
  if (GetU16(file.data() + 4) != F::kVersion) return Fail(error, "unsupported bundle version"), std::nullopt;
  const std::uint16_t flags = GetU16(file.data() + 6);
  const std::uint8_t* nonce = file.data() + 8;
  const std::size_t tagAt = 8 + F::kNonceSize;
  const std::size_t bodyAt = F::kHeaderSize;
  Bytes tag(file.begin() + static_cast<std::ptrdiff_t>(tagAt), file.begin() + static_cast<std::ptrdiff_t>(bodyAt));

  CipherCtx c;
  int len = 0;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const std::size_t sealedSize = file.size() - bodyAt;
  if (sealedSize > 0x7fffffffu) return Fail(error, "bundle too large"), std::nullopt;
  Bytes body(sealedSize + 16);
  int total = 0;
  bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, F::kNonceSize, nullptr) == 1 &&
            EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, k, nonce) == 1 &&
            EVP_DecryptUpdate(c.ctx, nullptr, &len, file.data(), static_cast<int>(tagAt)) == 1;
  if (ok && sealedSize > 0) {
    ok = EVP_DecryptUpdate(c.ctx, body.data(), &len, file.data() + bodyAt, static_cast<int>(sealedSize)) == 1;
    total = len;
  }
  ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, F::kTagSize, tag.data()) == 1 &&
       EVP_DecryptFinal_ex(c.ctx, body.data() + total, &len) == 1;
  if (!ok) return Fail(error, "wrong key or damaged bundle"), std::nullopt;
  total += len;
  body.resize(static_cast<std::size_t>(total));

  BundleContents contents;
  contents.isScene = (flags & F::kFlagScene) != 0;
  Reader r(body);
  std::uint32_t count = 0;
  if (!r.U32(count)) return Fail(error, "malformed asset table"), std::nullopt;
  for (std::uint32_t i = 0; i < count; ++i) {
    AssetRecord a;
    if (!r.String(a.path) || !r.String(a.name) || !r.String(a.type) || !r.Blob(a.payload))
      return Fail(error, "malformed asset table"), std::nullopt;
    contents.assets.push_back(std::move(a));
  }
  if (!r.AtEnd()) return Fail(error, "malformed asset table"), std::nullopt;
  return contents;
}

std::optional<Bytes> ReadFileBytes(const std::string& path) { return ReadWholeFile(path); }

}  // namespace engine
