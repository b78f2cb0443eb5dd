/*
 * Starts a bundle's load-all request, polls it from GameLoop::onUpdate and then hands out the
 * assets. Dispose, which the destructor also runs, stops the polling.
 */
#include "resources/AssetsLoaderAsync.h"

#include <stdexcept>

#include "host/GameLoop.h"

AssetsLoaderAsync::AssetsLoaderAsync(std::shared_ptr<engine::AssetBundle> ab) : assetBundle(std::move(ab)) {}

AssetsLoaderAsync::~AssetsLoaderAsync() { Dispose(); }

void AssetsLoaderAsync::SetAB(std::shared_ptr<engine::AssetBundle> ab) { assetBundle = std::move(ab); }

engine::Task<std::vector<std::shared_ptr<engine::Object>>> AssetsLoaderAsync::LoadAllAssetsAsync() {
  co_await InnerLoad();
  // Dispose or OnDestroy may have cleared the request between the last poll and this continuation.
  if (!request) throw std::logic_error("asset load request was cleared");
  co_return request->allAssets();
}

engine::Task<bool> AssetsLoaderAsync::InnerLoad() {
  if (!assetBundle) throw std::invalid_argument("no bundle to load assets from");
  request = assetBundle->LoadAllAssetsAsync();
  // The lambda holds its own reference, so clearing the member does not pull the request away from
  // a poll.
  return operation_.Start(GameLoop::onUpdate, [load = request]() -> std::optional<bool> {
    if (!load->isDone()) return std::nullopt;
    return true;
  });
}

void AssetsLoaderAsync::Dispose() {
  operation_.Stop();
  assetBundle.reset();
  request.reset();
}

void AssetsLoaderAsync::OnDestroy() {
  assetBundle.reset();
  request.reset();
}
