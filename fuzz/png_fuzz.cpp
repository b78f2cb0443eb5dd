// PNG bytes (screenshots read back, images handed to the 2D canvas), through the PNG reader.
#include "engine/render/png.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InitialiseOnce();
  auto texture = engine::png::Decode(std::span<const std::uint8_t>(data, size));
  if (texture) (void)engine::png::Encode(*texture);
  return 0;
}
