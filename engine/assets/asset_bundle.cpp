/*
 * Opens bundles, loads their assets on first use and hands out the same objects afterwards. Both
 * ways of opening decode with the current key and return null after logging a failure. Each bundle
 * object stays in a process-wide list that FindLoadedAsset searches, and loads by name, in bulk or
 * across bundles all go through LoadAt and its cache. Requests do no background work: the first
 * isDone poll runs the whole blocking job, and results are read after it.
 */
#include "engine/assets/asset_bundle.h"

#include <algorithm>
#include <optional>

#include "engine/assets/asset_types.h"
#include "engine/core/log.h"
#include "engine/core/settings.h"

namespace engine {
namespace {

std::optional<std::string>& KeySlot() {
  static std::optional<std::string> key;
  return key;
}

// Open bundles, for cross-bundle references. Bundles add and remove themselves.
std::vector<AssetBundle*>& OpenBundles() {
  // Plain pointers that own nothing, so a bundle must leave the list in its destructor.
  static std::vector<AssetBundle*> open;
  return open;
}

// Matches whole path parts: "ui" fits "data/ui" but not "data/gui".
bool EndsWithName(const std::string& path, const std::string& name) {
  if (name.empty()) return true;
  if (path.size() < name.size() || path.compare(path.size() - name.size(), name.size(), name) != 0) return false;
  return path.size() == name.size() || path[path.size() - name.size() - 1] == '/';
}

}  // namespace

void AssetBundle::SetDecryptKey(std::string key) { KeySlot() = std::move(key); }

void AssetBundle::ClearDecryptKey() { KeySlot().reset(); }

// Read at each open, so a changed key affects later opens only.
std::string AssetBundle::DecryptKey() { return KeySlot() ? *KeySlot() : Settings::BundleKey(); }

// loaded_ takes its size from contents_, so contents_ must stay declared before it.
AssetBundle::AssetBundle(std::string path, BundleContents contents)
    : Object(path), path_(std::move(path)), contents_(std::move(contents)), loaded_(contents_.assets.size()) {
  OpenBundles().push_back(this);
}

AssetBundle::~AssetBundle() {
  auto& open = OpenBundles();
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(const Bytes& image, const std::string& origin) {
  std::string why;
  std::optional<BundleContents> contents = DecodeBundle(image, DecryptKey(), &why);
  if (!contents) {
    Debug::LogError("Unable to open bundle " + origin + ": " + why);
    return nullptr;
  }
  return std::make_shared<AssetBundle>(origin, std::move(*contents));
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path) {
  std::optional<Bytes> image = ReadFileBytes(path);
  if (!image) {
    Debug::LogError("Unable to open bundle " + path + ": file not found");
    return nullptr;
  }
  // The image is ours: it is opened in place.
  std::string why;
  std::optional<BundleContents> contents = DecodeBundle(std::move(*image), DecryptKey(), &why);
  if (!contents) {
    Debug::LogError("Unable to open bundle " + path + ": " + why);
    return nullptr;
  }
  return std::make_shared<AssetBundle>(path, std::move(*contents));
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path) {
  return std::make_shared<AssetBundleCreateRequest>(path);
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> names;
  for (const AssetRecord& r : contents_.assets) names.push_back(r.name);
  return names;
}

bool AssetBundle::Contains(const std::string& name) const {
  return std::any_of(contents_.assets.begin(), contents_.assets.end(), [&](const AssetRecord& r) { return r.name == name; });
}

std::shared_ptr<Object> AssetBundle::LoadAt(std::size_t index) {
  // Null until a load succeeds: a loader that throws leaves the slot empty and the next call tries
  // again. Must not be reached after Unload, which clears loaded_.
  if (!loaded_[index]) {
    AssetLoadContext context{this};
    loaded_[index] = AssetTypeRegistry::Load(contents_.assets[index], context);
  }
  return loaded_[index];
}

std::shared_ptr<Object> AssetBundle::LoadAsset(const std::string& name, const std::string& type) {
  // A scene bundle still lists its names but loads no assets here.
  if (unloaded_ || contents_.isScene) return nullptr;
  for (std::size_t i = 0; i < contents_.assets.size(); ++i) {
    const AssetRecord& r = contents_.assets[i];
    if (r.name == name && (type.empty() || r.type == type)) return LoadAt(i);
  }
  return nullptr;
}

std::vector<std::shared_ptr<Object>> AssetBundle::LoadAllAssets() {
  std::vector<std::shared_ptr<Object>> all;
  if (unloaded_ || contents_.isScene) return all;
  for (std::size_t i = 0; i < contents_.assets.size(); ++i) all.push_back(LoadAt(i));
  return all;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAllAssetsAsync() {
  // The request shares ownership, so the bundle outlives it; this needs the bundle to be held by a
  // shared_ptr already.
  return std::make_shared<AssetBundleRequest>(std::static_pointer_cast<AssetBundle>(shared_from_this()));
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  // The first call decides: after Unload(false), a later Unload(true) destroys nothing.
  if (unloaded_) return;
  unloaded_ = true;
  if (unloadAllLoadedObjects) {
    for (auto& obj : loaded_) {
      if (obj) DestroyImmediate(obj.get());
    }
  }
  loaded_.clear();
  contents_.assets.clear();
  MarkDestroyed();
}

std::shared_ptr<Object> AssetBundle::FindLoadedAsset(const std::string& bundleName, const std::string& assetName) {
  for (AssetBundle* b : OpenBundles()) {
    if (b->unloaded_ || !EndsWithName(b->path_, bundleName)) continue;
    for (std::size_t i = 0; i < b->contents_.assets.size(); ++i) {
      // Loads the asset if it is not loaded yet, so this can throw AssetLoadError. Bundles are
      // searched in the order they were opened.
      if (b->contents_.assets[i].name == assetName) return b->LoadAt(i);
    }
  }
  return nullptr;
}

bool AssetBundleCreateRequest::isDone() {
  if (!done_) {
    // Set before opening, so a failed open is not retried. The key in force at this poll is the
    // one used.
    done_ = true;
    bundle_ = AssetBundle::LoadFromFile(path_);
  }
  return true;
}

std::shared_ptr<AssetBundle> AssetBundleCreateRequest::assetBundle() { return done_ ? bundle_ : nullptr; }

bool AssetBundleRequest::isDone() {
  if (!done_) {
    done_ = true;
    try {
      assets_ = bundle_->LoadAllAssets();
    } catch (...) {
      // Kept for allAssets to rethrow, so a failed load does not throw out of the poll; assets_
      // stays empty.
      error_ = std::current_exception();
    }
  }
  return true;
}

const std::vector<std::shared_ptr<Object>>& AssetBundleRequest::allAssets() {
  if (error_) std::rethrow_exception(error_);
  return assets_;
}

std::shared_ptr<Object> AssetBundleRequest::asset() {
  // Null before the first poll and for an empty bundle; a stored failure is rethrown here too.
  const auto& all = allAssets();
  return all.empty() ? nullptr : all.front();
}

}  // namespace engine
