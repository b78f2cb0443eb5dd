// The build's bundle manifest payload, through its asset loader.
#include "engine/assets/asset_types.h"
#include "engine/assets/manifest.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InitialiseOnce();
  engine::AssetRecord record{"AssetBundleManifest", "AssetBundleManifest", "AssetBundleManifest",
                             fuzzsupport::Bytes(data, size)};
  // The payload is loaded with a null context, so the loader has only the record to work from.
  engine::AssetLoadContext context{nullptr};
  try {
    auto manifest = std::dynamic_pointer_cast<engine::AssetBundleManifest>(engine::AssetTypeRegistry::Load(record, context));
    if (manifest) {
      // The names looked up come from the manifest itself, so hostile names and dependency lists
      // reach the lookup too.
      for (const std::string& name : manifest->GetAllAssetBundles()) (void)manifest->GetAllDependencies(name);
      (void)engine::AssetBundleManifest::ToJson({});
    }
  } catch (const std::exception&) {
  }
  return 0;
}
