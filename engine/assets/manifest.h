#pragma once
// The build's bundle manifest: every bundle of the build with its full, ordered dependency list
// (direct and indirect). It is the asset "AssetBundleManifest" of the bundle "StreamingAssets".

#include <map>
#include <string>
#include <vector>

#include "engine/core/object.h"

namespace engine {

class AssetBundleManifest : public Object {
public:
  struct Entry {
    std::string name;
    std::vector<std::string> dependencies;  // full list, in build order
  };

  AssetBundleManifest() = default;
  explicit AssetBundleManifest(std::vector<Entry> entries);
  const char* TypeName() const override { return "AssetBundleManifest"; }

  // The full list of a bundle of the build; null for a bundle the build does not have.
  const std::vector<std::string>* FindAllDependencies(const std::string& bundle) const;
  // The same, empty for an unknown bundle.
  std::vector<std::string> GetAllDependencies(const std::string& bundle) const;
  std::vector<std::string> GetAllAssetBundles() const;

  // Payload text: {"bundles": [{"name": ..., "dependencies": [...]}, ...]}.
  static std::string ToJson(const std::vector<Entry>& entries);

private:
  std::vector<Entry> entries_;
  std::map<std::string, std::size_t> index_;
};

}  // namespace engine
