// The baked obstacle layout payload, through its reader.
#include <string>

#include "battle/ObstacleMap.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InitialiseOnce();
  try {
    // The explicit length keeps NUL bytes inside the text. A std::exception counts as refused
    // input, not as a finding.
    auto map = ObstacleMap::FromJson("Fuzz", std::string(reinterpret_cast<const char*>(data), size));
    (void)(map->Width() + map->Height() + static_cast<int>(map->NevMeshdata.size()));
  } catch (const std::exception&) {
  }
  return 0;
}
