// The bundle file as it arrives: header checks and the authenticated decryption.
#include "engine/assets/asset_bundle.h"
#include "engine/assets/bundle_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InitialiseOnce();
  std::string error;
  auto contents = engine::DecodeBundle(fuzzsupport::Bytes(data, size), engine::AssetBundle::DecryptKey(), &error);
  if (contents) {
    engine::AssetBundle bundle("fuzz/raw.ab", std::move(*contents));
    try {
      (void)bundle.LoadAllAssets();
    } catch (const std::exception&) {
    }
  }
  return 0;
}
