#pragma once
// Bundle handles. A bundle is opened from its file (blocking, or through a request polled from
// the frame), loads its assets on demand in bundle order, and is unloaded with or without the
// objects loaded from it. Opening fails as "no bundle" (null, with an error line) for a missing
// file, a wrong key or a damaged file.

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/bundle_file.h"
#include "engine/core/object.h"

namespace engine {

class AssetBundleCreateRequest;
class AssetBundleRequest;

class AssetBundle : public Object {
public:
  const char* TypeName() const override { return "AssetBundle"; }

  // The key bundles are opened with; until set, the build's setting (Settings::BundleKey).
  static void SetDecryptKey(std::string key);
  static std::string DecryptKey();
  // Back to the build's setting.
  static void ClearDecryptKey();

  // Null (and an error line) when the file is missing, refused or damaged.
  static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path);
  // The open happens when the request is first polled, so a request started in one frame is
  // answered at the first poll, never during the call that started it.
  static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path);
  // Opens a file image already in memory (tools and tests); `origin` names it in error lines.
  static std::shared_ptr<AssetBundle> LoadFromMemory(const Bytes& image, const std::string& origin);

  const std::string& path() const { return path_; }
  bool isStreamedSceneAssetBundle() const { return contents_.isScene; }
  bool isUnloaded() const { return unloaded_; }

  // Asset names in bundle order (a scene bundle lists its scenes).
  std::vector<std::string> GetAllAssetNames() const;
  bool Contains(const std::string& name) const;
  const std::vector<AssetRecord>& records() const { return contents_.assets; }

  // The first asset of that name (and type, when given); null when there is none. A payload
  // that does not decode throws AssetLoadError. The same object is answered every time.
  std::shared_ptr<Object> LoadAsset(const std::string& name, const std::string& type = {});
  template <class T>
  std::shared_ptr<T> LoadAsset(const std::string& name) {
    return std::dynamic_pointer_cast<T>(LoadAsset(name));
  }
  // Every asset, in bundle order. Throws AssetLoadError at the first payload that fails.
  std::vector<std::shared_ptr<Object>> LoadAllAssets();
  std::shared_ptr<AssetBundleRequest> LoadAllAssetsAsync();

  // Releases the bundle. With unloadAllLoadedObjects, every object loaded from it is destroyed
  // too; without, they stay usable by whoever holds them.
  void Unload(bool unloadAllLoadedObjects);

  // An asset already loaded from an open bundle whose path ends in bundleName ("" = any bundle).
  // Lets templates refer to assets of the bundles they depend on.
  static std::shared_ptr<Object> FindLoadedAsset(const std::string& bundleName, const std::string& assetName);

  AssetBundle(std::string path, BundleContents contents);
  ~AssetBundle() override;

private:
  std::shared_ptr<Object> LoadAt(std::size_t index);

  std::string path_;
  BundleContents contents_;
  std::vector<std::shared_ptr<Object>> loaded_;  // parallel to contents_.assets
  bool unloaded_ = false;
};

// Base of the bundle requests polled from the frame (scene loads use engine::AsyncOperation).
class AssetAsyncOperation {
public:
  virtual ~AssetAsyncOperation() = default;
  virtual bool isDone() = 0;
  float progress() { return isDone() ? 1.0f : 0.0f; }
};

class AssetBundleCreateRequest : public AssetAsyncOperation {
public:
  explicit AssetBundleCreateRequest(std::string path) : path_(std::move(path)) {}
  bool isDone() override;
  // Null until done, and null when the bundle could not be opened.
  std::shared_ptr<AssetBundle> assetBundle();

private:
  std::string path_;
  bool done_ = false;
  std::shared_ptr<AssetBundle> bundle_;
};

class AssetBundleRequest : public AssetAsyncOperation {
public:
  explicit AssetBundleRequest(std::shared_ptr<AssetBundle> bundle) : bundle_(std::move(bundle)) {}
  bool isDone() override;
  // Every asset in bundle order once done; empty before. Rethrows the load failure.
  const std::vector<std::shared_ptr<Object>>& allAssets();
  std::shared_ptr<Object> asset();

private:
  std::shared_ptr<AssetBundle> bundle_;
  bool done_ = false;
  std::exception_ptr error_;
  std::vector<std::shared_ptr<Object>> assets_;
};

}  // namespace engine
