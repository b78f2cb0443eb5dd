#include "resources/AssetsBundleLoaderAsync.h"

#include "host/GameLoop.h"

AssetsBundleLoaderAsync::AssetsBundleLoaderAsync() {
  GameLoop::onUpdate.Attach(GameLoop::Hook::Callback::Bind(this, &AssetsBundleLoaderAsync::Update));
  attached_ = true;
}

AssetsBundleLoaderAsync::~AssetsBundleLoaderAsync() { Dispose(); }

engine::Task<std::shared_ptr<engine::AssetBundle>> AssetsBundleLoaderAsync::LoadAsync(const std::string& path) {
  tcs.emplace();
  request = engine::AssetBundle::LoadFromFileAsync(path);
  return tcs->GetTask();
}

void AssetsBundleLoaderAsync::Detach() {
  if (!attached_) return;
  GameLoop::onUpdate.Detach(GameLoop::Hook::Callback::Bind(this, &AssetsBundleLoaderAsync::Update));
  attached_ = false;
}

void AssetsBundleLoaderAsync::Update() {
  if (!request || !tcs || !request->isDone()) return;
  Detach();
  auto source = std::move(*tcs);
  std::shared_ptr<engine::AssetBundle> bundle = request->assetBundle();
  tcs.reset();
  request.reset();
  // The continuation may end this loader's life: nothing of `this` is touched after it.
  source.TrySetResult(std::move(bundle));
}

void AssetsBundleLoaderAsync::Dispose() {
  Detach();
  request.reset();
  tcs.reset();
}
