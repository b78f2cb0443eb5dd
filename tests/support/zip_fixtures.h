#pragma once
// Archives the project's own writer cannot make: entries sealed with AES, written with libzip
// directly, so the readers' refusal of every encryption method but the classic one is testable;
// and entry contents that deflate hardly at all.

#include <zip.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// `n` bytes that deflate hardly at all (xorshift from `seed`), so entry sizes are what budgets see.
inline std::string Noise(std::size_t n, unsigned seed = 0) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

inline std::vector<std::uint8_t> AesArchive(const std::string& name, const std::string& data, const std::string& password) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(memory);
  zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("AesArchive: cannot open");
  zip_source_t* file = zip_source_buffer(archive, data.data(), data.size(), 0);
  zip_int64_t index = zip_file_add(archive, name.c_str(), file, ZIP_FL_ENC_UTF_8);
  if (index < 0 || zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, password.c_str()) != 0)
    throw std::runtime_error("AesArchive: no AES in this libzip");
  if (zip_close(archive) != 0) throw std::runtime_error("AesArchive: cannot write");
  std::vector<std::uint8_t> bytes;
  zip_stat_t st;
  if (zip_source_stat(memory, &st) == 0 && zip_source_open(memory) == 0) {
    bytes.resize(st.size);
    zip_source_read(memory, bytes.data(), st.size);
    zip_source_close(memory);
  }
  zip_source_free(memory);
  zip_error_fini(&error);
  return bytes;
}

}  // namespace testsupport
