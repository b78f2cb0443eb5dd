/*
 * Hashes bytes with OpenSSL's one-shot digest call and spells the result as hexadecimal text. Text
 * and file hashing end in the same local helper, and the bundle lookup prefers hashing a file on
 * disk to the value recorded in the version list.
 */
#include "net/MD5Helper.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "engine/core/safe_name.h"
#include "engine/io/file.h"
#include "host/VersionRecords.h"

namespace {

std::string Digest(const void* data, std::size_t size) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(data, size, md, &n, EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5: digest failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    // High half of the byte first: 0x3f adds '3' and then 'f'.
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

}  // namespace

std::string MD5Helper::StringMD5(const std::string& text) { return Digest(text.data(), text.size()); }

std::string MD5Helper::FileMD5(const std::string& path) {
  std::string error;
  auto bytes = engine::File::ReadAllBytes(path, &error);
  if (!bytes) throw std::runtime_error("FileMD5: " + error);
  return Digest(bytes->data(), bytes->size());
}

std::string MD5Helper::GetBundleMD5(const VersionConfig* list, const std::string& bundleName, const std::string& folder) {
  const std::string path = engine::JoinPath(folder, bundleName);
  // Once the file exists the list is not consulted, so an unreadable file throws instead of
  // falling back.
  if (engine::File::Exists(path)) return FileMD5(path);
  if (list != nullptr) {
    auto it = list->FileInfoDict.find(bundleName);
    if (it != list->FileInfoDict.end()) return it->second.MD5;
  }
  return {};
}
