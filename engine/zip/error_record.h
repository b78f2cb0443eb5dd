#pragma once
// Internal to the zip layer: a libzip error record that is released on every path out.

#include <zip.h>

#include <string>

namespace engine::zip {

struct ErrorRecord {
  ErrorRecord() { zip_error_init(&error); }
  explicit ErrorRecord(int code) { zip_error_init_with_code(&error, code); }
  ~ErrorRecord() { zip_error_fini(&error); }
  ErrorRecord(const ErrorRecord&) = delete;
  ErrorRecord& operator=(const ErrorRecord&) = delete;

  std::string Text() { return zip_error_strerror(&error); }

  zip_error_t error;
};

}  // namespace engine::zip
