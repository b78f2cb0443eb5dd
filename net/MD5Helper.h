#pragma once
// MD5 digests as 32 lower-case hexadecimal digits.

#include <string>

struct VersionConfig;

class MD5Helper {
public:
  // Of the text's (UTF-8) bytes.
  static std::string StringMD5(const std::string& text);
  // Of the file's bytes; throws std::runtime_error when it cannot be read.
  static std::string FileMD5(const std::string& path);
  // FileMD5 of folder/bundleName when that file exists; else the listed MD5 of the bundle in
  // the version list (when given and holding it); else empty.
  static std::string GetBundleMD5(const VersionConfig* list, const std::string& bundleName, const std::string& folder);
};
