#include "engine/assets/asset_types.h"

#include "engine/core/log.h"

namespace engine {

// Defined beside their types; called here so that linking the registry links them.
void RegisterCurveAssetType();
void RegisterManifestAssetType();

std::map<std::string, AssetLoader>& AssetTypeRegistry::Loaders() {
  static std::map<std::string, AssetLoader> loaders = [] {
    std::map<std::string, AssetLoader> builtin;
    builtin["TextAsset"] = [](const AssetRecord& r, AssetLoadContext&) {
      return std::make_shared<TextAsset>(r.name, std::string(r.payload.begin(), r.payload.end()));
    };
    return builtin;
  }();
  static const bool registered = [] {
    RegisterCurveAssetType();
    RegisterManifestAssetType();
    return true;
  }();
  (void)registered;
  return loaders;
}

void AssetTypeRegistry::Register(const std::string& type, AssetLoader loader) { Loaders()[type] = std::move(loader); }

bool AssetTypeRegistry::Has(const std::string& type) { return Loaders().count(type) != 0; }

std::shared_ptr<Object> AssetTypeRegistry::Load(const AssetRecord& record, AssetLoadContext& context) {
  auto it = Loaders().find(record.type);
  if (it == Loaders().end()) {
    Debug::LogWarning("unknown asset type " + record.type + " of asset " + record.name + ", kept as raw bytes");
    return std::make_shared<RawAsset>(record.name, record.type, record.payload);
  }
  std::shared_ptr<Object> obj = it->second(record, context);
  if (!obj) throw AssetLoadError("asset " + record.name + " of type " + record.type + " did not load");
  obj->set_name(record.name);
  return obj;
}

}  // namespace engine
