/*
 * Maps asset type names to loader functions and registers the loaders for manifests and plain
 * text. Load looks up the record's type, runs its loader and names the result, so loaders need not
 * name what they build. A type must be registered before its assets are loaded, or they come back
 * as RawAsset.
 */
#include "engine/assets/asset_types.h"

#include <nlohmann/json.hpp>

#include "engine/assets/manifest.h"
#include "engine/core/json_depth.h"
#include "engine/core/log.h"

namespace engine {

namespace {
// The manifest's payload: {"bundles": [{"name": ..., "dependencies": [...]}, ...]}.
}  // namespace

void RegisterManifestAssetType() {
  AssetTypeRegistry::Register("AssetBundleManifest", [](const AssetRecord& r, AssetLoadContext&) {
    std::string why;
    // The nesting limit is tested on the raw payload, before the parser sees it.
    if (!JsonWithinDepth(r.payload, kMaxJsonDepth, &why)) throw AssetLoadError("manifest " + r.name + ": " + why);
    // With exceptions off, malformed JSON gives a discarded value, which the next check turns into
    // an AssetLoadError.
    auto doc = nlohmann::json::parse(r.payload.begin(), r.payload.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("bundles") || !doc["bundles"].is_array())
      throw AssetLoadError("manifest " + r.name + " has no bundle list");
    std::vector<AssetBundleManifest::Entry> entries;
    for (const auto& b : doc["bundles"]) {
      if (!b.is_object() || !b.contains("name") || !b["name"].is_string())
        throw AssetLoadError("manifest " + r.name + " has a bundle without name");
      AssetBundleManifest::Entry e;
      e.name = b["name"].get<std::string>();
      // A bundle without this member gets an empty list; one of the wrong type fails the whole
      // manifest.
      if (b.contains("dependencies")) {
        if (!b["dependencies"].is_array()) throw AssetLoadError("manifest " + r.name + ": bad dependency list of " + e.name);
        for (const auto& d : b["dependencies"]) {
          if (!d.is_string()) throw AssetLoadError("manifest " + r.name + ": bad dependency list of " + e.name);
          e.dependencies.push_back(d.get<std::string>());
        }
      }
      entries.push_back(std::move(e));
    }
    return std::make_shared<AssetBundleManifest>(std::move(entries));
  });
}

void RegisterTextAssetType() {
  AssetTypeRegistry::Register("TextAsset", [](const AssetRecord& r, AssetLoadContext&) {
    return std::make_shared<TextAsset>(r.name, std::string(r.payload.begin(), r.payload.end()));
  });
}

std::map<std::string, AssetLoader>& AssetTypeRegistry::Loaders() {
  // Created on first use, so registration works at any point of static initialisation.
  static std::map<std::string, AssetLoader> loaders;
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
  // The bundle's cache takes null to mean not loaded yet, so a null result is made an error.
  if (!obj) throw AssetLoadError("asset " + record.name + " of type " + record.type + " did not load");
  // Replaces any name the loader gave the object.
  obj->set_name(record.name);
  return obj;
}

}  // namespace engine
