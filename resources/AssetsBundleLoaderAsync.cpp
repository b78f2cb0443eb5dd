/*
 * Opens a bundle file through a request that a polled operation checks on each GameLoop::onUpdate,
 * from the constructor's attach until Dispose or the destructor stops it.
 */
#include "resources/AssetsBundleLoaderAsync.h"

#include "host/GameLoop.h"

AssetsBundleLoaderAsync::AssetsBundleLoaderAsync() { operation_.Attach(GameLoop::onUpdate); }

AssetsBundleLoaderAsync::~AssetsBundleLoaderAsync() { Dispose(); }

engine::Task<std::shared_ptr<engine::AssetBundle>> AssetsBundleLoaderAsync::LoadAsync(const std::string& path) {
  request = engine::AssetBundle::LoadFromFileAsync(path);
  // The poll holds the request itself, so it never sees a cleared one.
  return operation_.Start(GameLoop::onUpdate,
                          [open = request]() -> std::optional<std::shared_ptr<engine::AssetBundle>> {
                            // An empty optional means "ask again"; a finished request may still
                            // hold a null bundle.
                            if (!open->isDone()) return std::nullopt;
                            return open->assetBundle();
                          });
}

void AssetsBundleLoaderAsync::Dispose() {
  operation_.Stop();
  request.reset();
}
