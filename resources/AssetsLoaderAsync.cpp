#include "resources/AssetsLoaderAsync.h"

#include <stdexcept>

#include "host/GameLoop.h"

AssetsLoaderAsync::AssetsLoaderAsync(std::shared_ptr<engine::AssetBundle> ab) : assetBundle(std::move(ab)) {}

AssetsLoaderAsync::~AssetsLoaderAsync() { Dispose(); }

void AssetsLoaderAsync::SetAB(std::shared_ptr<engine::AssetBundle> ab) { assetBundle = std::move(ab); }

engine::Task<std::vector<std::shared_ptr<engine::Object>>> AssetsLoaderAsync::LoadAllAssetsAsync() {
  co_await InnerLoad();
  if (!request) throw std::logic_error("asset load request was cleared");
  co_return request->allAssets();
}

engine::Task<bool> AssetsLoaderAsync::InnerLoad() {
  if (!assetBundle) throw std::invalid_argument("no bundle to load assets from");
  tcs.emplace();
  request = assetBundle->LoadAllAssetsAsync();
  if (!attached_) {
    GameLoop::onUpdate.Attach(GameLoop::Hook::Callback::Bind(this, &AssetsLoaderAsync::Update));
    attached_ = true;
  }
  return tcs->GetTask();
}

void AssetsLoaderAsync::Detach() {
  if (!attached_) return;
  GameLoop::onUpdate.Detach(GameLoop::Hook::Callback::Bind(this, &AssetsLoaderAsync::Update));
  attached_ = false;
}

void AssetsLoaderAsync::Update() {
  if (!request || !tcs || !request->isDone()) return;
  Detach();
  auto source = std::move(*tcs);
  tcs.reset();
  // The continuation may end this loader's life: nothing of `this` is touched after it.
  source.TrySetResult(true);
}

void AssetsLoaderAsync::Dispose() {
  Detach();
  assetBundle.reset();
  request.reset();
  tcs.reset();
}

void AssetsLoaderAsync::OnDestroy() {
  assetBundle.reset();
  request.reset();
}
