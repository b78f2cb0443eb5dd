// Addresses and headers the scripts hand the HTTP client: normalised or refused, never sent
// broken; a normalised address normalises to itself.
#include <cstdlib>
#include <string>

#include "engine/net/http.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InitialiseOnce();
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (std::optional<std::string> address = engine::net::Http::NormaliseAddress(text, &error)) {
    std::optional<std::string> again = engine::net::Http::NormaliseAddress(*address, &error);
    if (!again || *again != *address) std::abort();
    for (char c : *address)
      if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) std::abort();
  }
  (void)engine::net::Http::LogAddress(text);
  return 0;
}
