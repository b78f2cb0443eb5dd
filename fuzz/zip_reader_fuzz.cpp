// The zip reader over a buffer: list, then read every entry whole and streamed. The first byte
// picks the password (none or the classic one of the seeds).
#include "engine/zip/zip_reader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InitialiseOnce();
  if (size < 1) return 0;
  const std::string password = (data[0] & 1) != 0 ? "fuzz-pw" : "";
  try {
    auto reader = engine::zip::ZipReader::OpenBytes({data + 1, size - 1}, password);
    for (const auto& entry : reader.Entries()) {
      try {
        (void)reader.ReadAll(entry.index, 4096);
        auto stream = reader.Open(entry.index);
        char buffer[777];
        std::size_t total = 0;
        while (std::size_t n = stream.Read(buffer, sizeof buffer)) {
          total += n;
          if (total > (4u << 20)) break;
        }
      } catch (const engine::zip::ZipError&) {
      }
    }
  } catch (const engine::zip::ZipError&) {
  }
  return 0;
}
