#pragma once
// Loads every asset of an open bundle without blocking: the request is polled from
// GameLoop::onUpdate and the task completes there. One loader serves one request; keep it in place.

#include <memory>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/core/polled_operation.h"
#include "engine/core/task.h"

class AssetsLoaderAsync {
public:
  std::shared_ptr<engine::AssetBundle> assetBundle;
  std::shared_ptr<engine::AssetBundleRequest> request;

  explicit AssetsLoaderAsync(std::shared_ptr<engine::AssetBundle> ab);
  ~AssetsLoaderAsync();
  AssetsLoaderAsync(const AssetsLoaderAsync&) = delete;
  AssetsLoaderAsync& operator=(const AssetsLoaderAsync&) = delete;

  void SetAB(std::shared_ptr<engine::AssetBundle> ab);
  // Every asset of the bundle in bundle order; faults with the first asset that fails to load.
  engine::Task<std::vector<std::shared_ptr<engine::Object>>> LoadAllAssetsAsync();
  // Detaches the step if still attached and clears the bundle and the request; a pending task
  // never completes.
  void Dispose();
  // Clears the bundle and the request.
  void OnDestroy();

  bool attached() const { return operation_.attached(); }

private:
  engine::Task<bool> InnerLoad();
  engine::PolledOperation<bool> operation_;
};
