#include "engine/assets/manifest.h"

#include <nlohmann/json.hpp>

#include "engine/assets/asset_types.h"

namespace engine {

AssetBundleManifest::AssetBundleManifest(std::vector<Entry> entries) : entries_(std::move(entries)) {
  for (std::size_t i = 0; i < entries_.size(); ++i) index_[entries_[i].name] = i;
}

const std::vector<std::string>* AssetBundleManifest::FindAllDependencies(const std::string& bundle) const {
  auto it = index_.find(bundle);
  return it == index_.end() ? nullptr : &entries_[it->second].dependencies;
}

std::vector<std::string> AssetBundleManifest::GetAllDependencies(const std::string& bundle) const {
  const auto* deps = FindAllDependencies(bundle);
  return deps ? *deps : std::vector<std::string>{};
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
  std::vector<std::string> names;
  for (const Entry& e : entries_) names.push_back(e.name);
  return names;
}

std::string AssetBundleManifest::ToJson(const std::vector<Entry>& entries) {
  nlohmann::ordered_json doc;
  doc["bundles"] = nlohmann::ordered_json::array();
  for (const Entry& e : entries) doc["bundles"].push_back({{"name", e.name}, {"dependencies", e.dependencies}});
  return doc.dump();
}

void RegisterManifestAssetType() {
  AssetTypeRegistry::Register("AssetBundleManifest", [](const AssetRecord& r, AssetLoadContext&) {
    auto doc = nlohmann::json::parse(r.payload.begin(), r.payload.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("bundles") || !doc["bundles"].is_array())
      throw AssetLoadError("manifest " + r.name + " has no bundle list");
    std::vector<AssetBundleManifest::Entry> entries;
    for (const auto& b : doc["bundles"]) {
      if (!b.is_object() || !b.contains("name") || !b["name"].is_string())
        throw AssetLoadError("manifest " + r.name + " has a bundle without name");
      AssetBundleManifest::Entry e;
      e.name = b["name"].get<std::string>();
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

}  // namespace engine
