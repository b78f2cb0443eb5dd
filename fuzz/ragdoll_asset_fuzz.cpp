// The ragdoll description payload, through its reader.
#include <string>

#include "combatants/RagdollAsset.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InitialiseOnce();
  try {
    // The string is built with its length, so embedded NUL bytes reach the reader; a
    // std::exception from it is an accepted refusal.
    auto ragdoll = RagdollAsset::FromJson("Fuzz", std::string(reinterpret_cast<const char*>(data), size));
    (void)ragdoll->mRigidbodys.size();
  } catch (const std::exception&) {
  }
  return 0;
}
