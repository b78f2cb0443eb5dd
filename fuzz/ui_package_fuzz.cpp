// UI package descriptions and sprite atlases (downloaded with hot updates), through their asset
// loaders, and a parsed package's component trees built by the toolkit.
#include "engine/assets/asset_types.h"
#include "engine/ui/toolkit.h"
#include "engine/ui/ui_assets.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InitialiseOnce();
  engine::AssetLoadContext context{nullptr};
  for (const char* type : {"UIPackage", "SpriteAtlas"}) {
    engine::AssetRecord record{type, type, type, fuzzsupport::Bytes(data, size)};
    try {
      auto asset = engine::AssetTypeRegistry::Load(record, context);
      if (auto* pkg = dynamic_cast<engine::ui::PackageAsset*>(asset.get())) {
        engine::ui::UIPackage package(pkg->desc(), engine::ui::UIPackage::Source::Bundles, "fuzz", nullptr);
        for (const auto& c : pkg->desc().components)
          if (auto tree = package.CreateComponent(c.name)) tree->Dispose();
      }
    } catch (const std::exception&) {
    }
  }
  return 0;
}
