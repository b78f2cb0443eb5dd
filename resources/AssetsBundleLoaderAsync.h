#pragma once
// Opens one bundle file without blocking: the request is polled from GameLoop::onUpdate and
// the task completes there, with the bundle or with null when it could not be opened.
// One loader serves one request; it must not move while attached (keep it in place).

#include <memory>
#include <optional>
#include <string>

#include "engine/assets/asset_bundle.h"
#include "engine/core/task.h"

class AssetsBundleLoaderAsync {
public:
  std::shared_ptr<engine::AssetBundleCreateRequest> request;
  std::optional<engine::TaskCompletionSource<std::shared_ptr<engine::AssetBundle>>> tcs;

  // Attaches the per-frame step.
  AssetsBundleLoaderAsync();
  ~AssetsBundleLoaderAsync();
  AssetsBundleLoaderAsync(const AssetsBundleLoaderAsync&) = delete;
  AssetsBundleLoaderAsync& operator=(const AssetsBundleLoaderAsync&) = delete;

  engine::Task<std::shared_ptr<engine::AssetBundle>> LoadAsync(const std::string& path);
  // Detaches the step if still attached and clears the request and the completion source.
  void Dispose();

  bool attached() const { return attached_; }

private:
  void Update();
  void Detach();
  bool attached_ = false;
};
