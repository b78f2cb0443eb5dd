// The bundle body behind the seal: the input (after a flags byte) is sealed with the build key
// as the writer does, so the asset table and every asset loader (templates and their node trees,
// the manifest, curves) see the bytes.
#include <openssl/evp.h>

#include <cstring>
#include <iterator>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/bundle_file.h"
#include "engine/core/object.h"
#include "fuzz/fuzz_support.h"

namespace {

using F = engine::BundleFileFormat;

engine::Bytes Seal(const std::uint8_t* body, std::size_t size, std::uint16_t flags, const std::string& key) {
  engine::Bytes out(std::begin(F::kMagic), std::end(F::kMagic));
  out.push_back(static_cast<std::uint8_t>(F::kVersion & 0xff));
  out.push_back(static_cast<std::uint8_t>(F::kVersion >> 8));
  out.push_back(static_cast<std::uint8_t>(flags & 0xff));
  out.push_back(static_cast<std::uint8_t>(flags >> 8));
  const std::uint8_t nonce[F::kNonceSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  out.insert(out.end(), nonce, nonce + F::kNonceSize);
  const std::size_t tagAt = out.size();
  out.resize(out.size() + F::kTagSize);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  engine::Bytes sealed(size + 16);
  int total = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, F::kNonceSize, nullptr);
  EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nonce);
  EVP_EncryptUpdate(ctx, nullptr, &len, out.data(), static_cast<int>(tagAt));
  if (size > 0) {
    EVP_EncryptUpdate(ctx, sealed.data(), &len, body, static_cast<int>(size));
    total = len;
  }
  EVP_EncryptFinal_ex(ctx, sealed.data() + total, &len);
  total += len;
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, F::kTagSize, out.data() + tagAt);
  EVP_CIPHER_CTX_free(ctx);
  out.insert(out.end(), sealed.begin(), sealed.begin() + total);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InitialiseOnce();
  if (size < 1) return 0;
  const std::string key = engine::AssetBundle::DecryptKey();
  // Bit 0 of the first byte: scene bundle; bit 1: also open a second copy under another name,
  // so qualified keys across bundles resolve.
  const engine::Bytes file = Seal(data + 1, size - 1, data[0] & 1, key);
  auto a = engine::AssetBundle::LoadFromMemory(file, "fuzz/a.ab");
  std::shared_ptr<engine::AssetBundle> b;
  if (a && (data[0] & 2) != 0) b = engine::AssetBundle::LoadFromMemory(file, "fuzz/b.ab");
  for (const auto& bundle : {a, b}) {
    if (!bundle) continue;
    try {
      (void)bundle->LoadAllAssets();
    } catch (const std::exception&) {
    }
  }
  if (b) b->Unload(true);
  if (a) a->Unload(true);
  engine::ObjectLifetime::EndOfFrame();
  return 0;
}
