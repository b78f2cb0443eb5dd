#pragma once
// The one error type of the zip layer. Every failure (not a zip archive, truncated data,
// wrong or missing password, CRC mismatch, a write that libzip refuses) is thrown as a
// ZipError whose text is libzip's own error text, prefixed with what was being done.

#include <stdexcept>
#include <string>

namespace engine::zip {

class ZipError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// libzip's text for one of its error codes (ZIP_ER_*).
std::string CodeText(int code);

}  // namespace engine::zip
