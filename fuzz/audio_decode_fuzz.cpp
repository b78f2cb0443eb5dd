// Sound file bytes (downloaded music in the hot-update folder), through the decoder as each of
// the three types; the first byte picks the type.
#include "engine/audio/audio_decode.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InitialiseOnce();
  if (size < 1) return 0;
  static const engine::AudioType types[] = {engine::AudioType::MPEG, engine::AudioType::WAV, engine::AudioType::OGGVORBIS};
  std::string error;
  auto clip = engine::DecodeAudio(data + 1, size - 1, types[data[0] % 3], "fuzz", &error);
  if (clip) (void)clip->length();
  return 0;
}
