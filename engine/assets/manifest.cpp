/*
 * Answers dependency queries from a fixed entry list: the constructor maps names to positions in
 * entries_, and both lookups go through that map. No method changes either afterwards.
 */
#include "engine/assets/manifest.h"

#include <nlohmann/json.hpp>


namespace engine {

AssetBundleManifest::AssetBundleManifest(std::vector<Entry> entries) : entries_(std::move(entries)) {
  // For a repeated name the later entry wins lookups, while GetAllAssetBundles still lists both.
  for (std::size_t i = 0; i < entries_.size(); ++i) index_[entries_[i].name] = i;
}

const std::vector<std::string>* AssetBundleManifest::FindAllDependencies(const std::string& bundle) const {
  auto it = index_.find(bundle);
  // Points into entries_, so it is valid only while the manifest lives.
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

}  // namespace engine
