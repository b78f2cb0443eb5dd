#pragma once
// Opens one bundle file without blocking: the request is polled from GameLoop::onUpdate and
// the task completes there, with the bundle or with null when it could not be opened.
// One loader serves one request; it must not move while attached (keep it in place).

#include <memory>
#include <string>

#include "engine/assets/asset_bundle.h"
#include "engine/core/polled_operation.h"
#include "engine/core/task.h"

class AssetsBundleLoaderAsync {
public:
  std::shared_ptr<engine::AssetBundleCreateRequest> request;

  // Attaches the per-frame step.
  AssetsBundleLoaderAsync();
  ~AssetsBundleLoaderAsync();
  AssetsBundleLoaderAsync(const AssetsBundleLoaderAsync&) = delete;
  AssetsBundleLoaderAsync& operator=(const AssetsBundleLoaderAsync&) = delete;

  engine::Task<std::shared_ptr<engine::AssetBundle>> LoadAsync(const std::string& path);
  // Detaches the step if still attached and clears the request; a pending task never completes.
  void Dispose();

  bool attached() const { return operation_.attached(); }

private:
  engine::PolledOperation<std::shared_ptr<engine::AssetBundle>> operation_;
};
