/*
 * Encrypts text to hexadecimal and decrypts Base64 to text with AES-128 in CBC mode, both through
 * one OpenSSL routine. The two directions are not inverses: encryption pads with zero bytes and
 * turns the cipher's own padding off, while decryption reads Base64 and expects PKCS#7 padding.
 * Both check the vector's length before any cipher work, because OpenSSL reads 16 bytes from the
 * pointer whatever the string's size.
 */
#include "net/AESHelper.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::vector<unsigned char> KeyOf(const std::string& password) {
  // A 5-byte password is followed by 11 zero bytes; of a 20-byte one the last 4 are ignored.
  std::vector<unsigned char> key(16, 0);
  for (std::size_t i = 0; i < password.size() && i < 16; ++i) key[i] = static_cast<unsigned char>(password[i]);
  return key;
}

void CheckIv(const std::string& iv) {
  if (iv.size() != 16) throw std::invalid_argument("AES: the initialisation vector must be 16 bytes, not " + std::to_string(iv.size()));
}

std::vector<unsigned char> Run(bool encrypt, bool padding, const std::vector<unsigned char>& key, const std::string& iv,
                               const unsigned char* in, std::size_t size) {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) throw std::runtime_error("AES: cannot create a cipher context");
  const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.data());
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), ivBytes, encrypt ? 1 : 0) != 1)
    throw std::runtime_error("AES: cannot start the cipher");
  EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
  std::vector<unsigned char> out(size + 16);
  int n = 0;
  int total = 0;
  // Empty input skips the update; encryption then gives an empty result, while decryption fails in
  // the final step for want of a padding block.
  if (size > 0 && EVP_CipherUpdate(ctx.get(), out.data(), &n, in, static_cast<int>(size)) != 1)
    throw std::invalid_argument("AES: the data does not decrypt");
  total = n;
  // When decrypting, the last block is held back until here, where its padding is checked and cut
  // off.
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + total, &n) != 1) throw std::invalid_argument("AES: the data does not decrypt");
  total += n;
  out.resize(static_cast<std::size_t>(total));
  return out;
}

}  // namespace

std::string AESHelper::AESEncrypt(const std::string& text, const std::string& password, const std::string& iv) {
  CheckIv(iv);
  std::vector<unsigned char> plain(text.begin(), text.end());
  // 17 bytes grow to (1 + 1) * 16 = 32, while 16 stay 16.
  if (plain.size() % 16 != 0) plain.resize((plain.size() / 16 + 1) * 16, 0);
  const std::vector<unsigned char> cipher = Run(true, false, KeyOf(password), iv, plain.data(), plain.size());
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(cipher.size() * 2);
  for (unsigned char c : cipher) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string AESHelper::AESDecrypt(const std::string& base64, const std::string& password, const std::string& iv) {
  CheckIv(iv);
  std::string clean;
  for (char c : base64)
    if (c != '\n' && c != '\r' && c != ' ') clean += c;
  if (clean.size() % 4 != 0) throw std::invalid_argument("AES: the input is not Base64");
  std::vector<unsigned char> raw(clean.size() / 4 * 3 + 1);
  const int n = EVP_DecodeBlock(raw.data(), reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) throw std::invalid_argument("AES: the input is not Base64");
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts the padding characters as zero bytes.
  if (!clean.empty() && clean.back() == '=') --size;
  // 24 characters ending in "==" decode to 18 bytes; taking off 2 leaves 16, one cipher block.
  if (clean.size() >= 2 && clean[clean.size() - 2] == '=') --size;
  const std::vector<unsigned char> plain = Run(false, true, KeyOf(password), iv, raw.data(), size);
  return std::string(plain.begin(), plain.end());
}
