/*
 * Keeps loaded bundles by name with a reference count, and their assets by bundle and asset name.
 * Blocking and awaited loads meet in the same maps: a lookup finds a filed bundle and adds a
 * reference, otherwise the file is opened, its assets are loaded and the result is filed with a
 * count of one. Init has to come first, because the dependency order that LoadBundle, UnloadBundle
 * and LoadBundleAsync walk is worked out from the manifest it loads. Unloading walks the same
 * order and releases a bundle when its count reaches zero.
 */
#include "resources/ABResources.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/core/log.h"
#include "engine/core/safe_name.h"
#include "engine/core/script_error.h"
#include "engine/core/settings.h"
#include "host/Define.h"
#include "host/PathHelper.h"
#include "resources/AssetBundleHelper.h"
#include "resources/AssetsBundleLoaderAsync.h"
#include "resources/AssetsLoaderAsync.h"

using engine::Debug;

namespace {

std::string LoadErrorLine(const std::string& name, const std::string& what) {
  return "!!![ERROR]:加载[" + name + "]Bundle错误:" + what;
}

}  // namespace

// An entry filed without a handle skips the unload and the log line; only its name and count are
// cleared.
void ABInfo::OnDestroy() {
  if (AssetBundle) {
    Debug::Log("Destroy(" + Name + ")");
    AssetBundle->Unload(true);
    AssetBundle.reset();
  }
  Name.clear();
  RefCount = 0;
}

void ABResources::Init() {
  if constexpr (!Define::IsAsync) return;
  // The key has to be set before the first bundle file is opened, which the next line does.
  engine::AssetBundle::SetDecryptKey(engine::Settings::BundleKey());
  // LoadBundle cannot be used here: it asks for the dependency order, which needs the manifest
  // this call brings in.
  LoadOneBundle("StreamingAssets");
  std::shared_ptr<engine::Object> asset = GetAsset("StreamingAssets", "AssetBundleManifest").lock();
  auto manifest = std::dynamic_pointer_cast<engine::AssetBundleManifest>(asset);
  // Only an asset of the wrong type throws. A missing asset leaves the manifest null, and the
  // dependency look-ups then throw instead.
  if (asset && !manifest)
    throw engine::ScriptError(std::string("Specified cast is not valid: AssetBundleManifest is a ") + asset->TypeName());
  AssetBundleManifestObject = std::move(manifest);
  // Lists and orders cached from an earlier manifest would otherwise still be served.
  DependenciesHelper::Clear();
}

bool ABResources::IsValidBundleName(const std::string& name) {
  const bool ok = engine::IsPlainRelativeName(name);
  if (!ok) Debug::LogError("!!!【ERROR】:invalid bundle name (a name, not a path): " + name);
  return ok;
}

std::string ABResources::BundlePath(const std::string& name) {
  std::string hot = engine::JoinPath(PathHelper::AppHotfixResPath(), name);
  std::error_code ec;
  // With the error code, a failed check counts as "not there" and the packaged path is used. That
  // path is returned without a check.
  if (std::filesystem::is_regular_file(hot, ec)) return hot;
  return engine::JoinPath(PathHelper::AppResPath(), name);
}

ABInfo* ABResources::FindBundle(const std::string& name) {
  auto it = bundles.find(name);
  return it == bundles.end() ? nullptr : &it->second;
}

// Callers have already looked the name up and found nothing, so a name stands in filingOrder_
// once.
void ABResources::FileBundle(const std::string& name, std::shared_ptr<engine::AssetBundle> handle) {
  ABInfo info;
  info.Name = name;
  info.RefCount = 1;
  info.AssetBundle = std::move(handle);
  bundles[name] = std::move(info);
  filingOrder_.push_back(name);
}

void ABResources::ForgetBundle(const std::string& name) {
  bundles.erase(name);
  filingOrder_.erase(std::remove(filingOrder_.begin(), filingOrder_.end(), name), filingOrder_.end());
}

void ABResources::AddResource(const std::string& bundleName, const std::shared_ptr<engine::Object>& asset) {
  // The lower-case key is the one UnloadOneBundle erases by and GetAsset searches with.
  resourceCache[AssetBundleHelper::BundleNameToLower(bundleName)][asset->name()] = asset;
}

void ABResources::LoadOneBundle(const std::string& assetBundleName) {
  const std::string& name = assetBundleName;
  if (ABInfo* info = FindBundle(name)) {
    ++info->RefCount;
    return;
  }
  if constexpr (!Define::IsAsync) {
    // Without real bundles an entry with a null handle is still filed, so references are counted
    // in the same way.
    FileBundle(name, nullptr);
    return;
  }
  if (!IsValidBundleName(name)) return;
  std::shared_ptr<engine::AssetBundle> bundle = engine::AssetBundle::LoadFromFile(BundlePath(name));
  if (!bundle) {
    Debug::LogError("!!!【ERROR】:assets bundle not found: " + name);
    return;
  }
  // A scene bundle is filed with its handle alone and gets no entry in resourceCache.
  if (!bundle->isStreamedSceneAssetBundle()) {
    // All assets decode before any is filed, so a bundle that fails half-way leaves nothing behind.
    std::vector<std::shared_ptr<engine::Object>> assets;
    try {
      assets = bundle->LoadAllAssets();
    } catch (...) {
      // The bundle is not filed yet, so no later unload would reach it or the objects already
      // loaded from it.
      bundle->Unload(true);
      throw;
    }
    for (const auto& asset : assets) AddResource(name, asset);
  }
  FileBundle(name, std::move(bundle));
}

void ABResources::LoadBundle(const std::string& assetBundleName) {
  const std::string name = AssetBundleHelper::BundleNameToLower(assetBundleName);
  try {
    // Stands inside the try because a cycle or a missing manifest throws, and this method logs
    // failures instead of passing them on.
    const std::vector<std::string> order = DependenciesHelper::GetSortedDependencies(name);
    for (const std::string& n : order) {
      // A bundle file that is not found is logged in there and the loop goes on; only an exception
      // ends it.
      if (!n.empty()) LoadOneBundle(n);
    }
  } catch (const std::exception& e) {
    Debug::LogError(LoadErrorLine(name, e.what()));
  }
}

void ABResources::UnloadOneBundle(const std::string& assetBundleName) {
  const std::string name = AssetBundleHelper::BundleNameToLower(assetBundleName);
  ABInfo* info = FindBundle(name);
  if (!info) {
    Debug::LogWarning("not found assetBundle: " + name);
    return;
  }
  // With a count of 2 this leaves 1 and returns; with a count of 1 it reaches 0 and the bundle is
  // released below.
  if (--info->RefCount > 0) return;
  // Moved out first, because ForgetBundle erases the entry that info points to. The cached assets
  // are dropped before the bundle itself is unloaded.
  ABInfo released = std::move(*info);
  ForgetBundle(name);
  resourceCache.erase(name);
  released.OnDestroy();
}

void ABResources::UnloadBundle(const std::string& assetBundleName) {
  const std::string name = AssetBundleHelper::BundleNameToLower(assetBundleName);
  const std::vector<std::string> order = DependenciesHelper::GetSortedDependencies(name);
  for (const std::string& n : order) {
    if (!n.empty()) UnloadOneBundle(n);
  }
}

engine::Handle<engine::Object> ABResources::GetAsset(const std::string& bundleName, const std::string& assetName) {
  auto inner = resourceCache.find(AssetBundleHelper::BundleNameToLower(bundleName));
  if (inner != resourceCache.end()) {
    auto it = inner->second.find(assetName);
    if (it != inner->second.end()) return it->second;
  }
  Debug::LogError("[!!!ERROR:] 找不到资源: bundle名：" + bundleName + " 对应的预制体名：" + assetName);
  return nullptr;
}

engine::Handle<engine::AssetBundle> ABResources::GetAssetBundle(const std::string& abName) {
  // An entry filed without a handle gives null here too, but without the error line.
  if (ABInfo* info = FindBundle(AssetBundleHelper::BundleNameToLower(abName))) return info->AssetBundle;
  Debug::LogError("!!![ERROR:] 找不到Bundle: " + abName);
  return nullptr;
}

void ABResources::Dispose() {
  for (auto& [name, info] : bundles) info.OnDestroy();
  bundles.clear();
  filingOrder_.clear();
  resourceCache.clear();
}

std::string ABResources::DebugString() const {
  std::string out;
  // Walks the filing order because the map would list the bundles sorted by name.
  for (const std::string& name : filingOrder_) {
    auto it = bundles.find(name);
    if (it != bundles.end()) out += name + ":" + std::to_string(it->second.RefCount) + "\n";
  }
  return out;
}

engine::Task<void> ABResources::LoadBundleAsync(std::string assetBundleName) {
  const std::string name = AssetBundleHelper::BundleNameToLower(assetBundleName);
  // A copy, since DependenciesHelper::Clear during one of the awaits would destroy the cached
  // list.
  const std::vector<std::string> order = DependenciesHelper::GetSortedDependencies(name);
  for (const std::string& n : order) {
    if (!n.empty()) co_await LoadOneBundleAsync(n);
  }
}

engine::Task<void> ABResources::LoadOneBundleAsync(std::string assetBundleName) {
  if (ABInfo* info = FindBundle(assetBundleName)) {
    ++info->RefCount;
    return engine::CompletedTask();
  }
  if constexpr (!Define::IsAsync) {
    FileBundle(assetBundleName, nullptr);
    return engine::CompletedTask();
  }
  if (auto running = loading_.find(assetBundleName); running != loading_.end())
    return JoinOneBundleAsync(running->second, assetBundleName);
  engine::Task<void> task = StartOneBundleAsync(assetBundleName);
  // A task that is already complete has run its Forget before this line, so storing it would leave
  // an entry that nothing erases.
  if (!task.IsCompleted()) loading_[assetBundleName] = task;
  return task;
}

// A second awaited load of a bundle that is being loaded: one more reference once it is filed.
engine::Task<void> ABResources::JoinOneBundleAsync(engine::Task<void> running, std::string name) {
  co_await running;
  if (ABInfo* info = FindBundle(name)) {
    ++info->RefCount;
  } else {
    co_await LoadOneBundleAsync(name);  // released (Dispose) before this continuation ran
  }
}

engine::Task<void> ABResources::StartOneBundleAsync(std::string name) {
  // Erases the loading_ entry on every way out, exceptions included, so a failed load can be tried
  // again.
  struct Forget {
    ABResources* self;
    const std::string& name;
    ~Forget() { self->loading_.erase(name); }
  } forget{this, name};

  if (!IsValidBundleName(name)) throw std::invalid_argument("invalid bundle name: " + name);
  const std::string path = BundlePath(name);
  std::shared_ptr<engine::AssetBundle> bundle;
  {
    AssetsBundleLoaderAsync loader;
    bundle = co_await loader.LoadAsync(path);
    loader.Dispose();
  }
  if (!bundle) throw std::runtime_error("assets bundle not found: " + name);

  std::vector<std::shared_ptr<engine::Object>> assets;
  if (!bundle->isStreamedSceneAssetBundle()) {
    AssetsLoaderAsync loader(bundle);
    // Kept until the loader is disposed, so that it has let go of the bundle and the request
    // before the bundle is unloaded.
    std::exception_ptr failure;
    try {
      assets = co_await loader.LoadAllAssetsAsync();
    } catch (...) {
      failure = std::current_exception();
    }
    loader.Dispose();
    if (failure) {
      bundle->Unload(true);
      std::rethrow_exception(failure);
    }
  }
  // A blocking load of the same bundle may have filed it meanwhile: count it, drop this copy.
  if (ABInfo* info = FindBundle(name)) {
    ++info->RefCount;
    bundle->Unload(true);
    co_return;
  }
  // No await lies between the lookup above and the filing, so no other load can file the same name
  // in between.
  for (const auto& asset : assets) AddResource(name, asset);
  FileBundle(name, std::move(bundle));
}
