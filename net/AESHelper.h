#pragma once
// AES-128-CBC text encryption in the form stored data and the server rely on (see
// docs/decisions.md, "AES of the scripts": a weak scheme kept for compatibility).

#include <string>

class AESHelper {
public:
  // Key: the UTF-8 bytes of `password`, cut or zero-extended to 16. IV: the UTF-8 bytes of `iv`,
  // exactly 16 or std::invalid_argument. The text is zero-padded to a multiple of 16 (none when
  // it already is one, empty included). Answers the cipher bytes as upper-case hexadecimal.
  static std::string AESEncrypt(const std::string& text, const std::string& password, const std::string& iv);
  // Base64 input, the same key and IV rules, PKCS#7 padding; the plain bytes. Throws
  // std::invalid_argument for input that is not Base64 or does not decrypt.
  static std::string AESDecrypt(const std::string& base64, const std::string& password, const std::string& iv);
};
