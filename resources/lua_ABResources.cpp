// Script faces of ABResources, AssetManager and the awaited bundle loads.

#include "resources/lua_ABResources.h"

#include <memory>
#include <string>

#include "engine/assets/asset_bundle.h"
#include "engine/core/game_object.h"
#include "engine/lua/class_builder.h"
#include "resources/ABResources.h"
#include "resources/AssetManager.h"

namespace {

// What LoadBundleAsync / LoadOneBundleAsync give the scripts: poll it from "update_game".
// IsCompleted: the load ended (loaded or failed); IsFaulted: it failed; Error: the failure's text.
struct BundleLoadTask {
  engine::Task<void> task;
  bool IsCompleted() const { return task.IsCompleted(); }
  bool IsFaulted() const { return task.IsFaulted(); }
  std::string Error() const {
    if (!task.IsFaulted()) return "";
    try {
      task.Result();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

// A script method that starts an awaited load and hands the scripts its task.
template <engine::Task<void> (ABResources::*Load)(std::string)>
std::shared_ptr<BundleLoadTask> StartLoad(ABResources& resources, std::string name) {
  return std::make_shared<BundleLoadTask>(BundleLoadTask{(resources.*Load)(std::move(name))});
}

}  // namespace

void BindResourceClasses(engine::lua::LuaState& state) {
  using engine::AssetBundle;
  using engine::lua::ClassBuilder;

  // local t = APP.ABResources:LoadBundleAsync("map.ab"), then from "update_game":
  // if t:IsCompleted() then if t:IsFaulted() then print(t:Error()) end end
  ClassBuilder<BundleLoadTask>(state, "BundleLoadTask")
      // task:IsCompleted() -> bool: the load ended, loaded or failed.
      .Method("IsCompleted", &BundleLoadTask::IsCompleted)
      // task:IsFaulted() -> bool: the load ended with a failure.
      .Method("IsFaulted", &BundleLoadTask::IsFaulted)
      // task:Error() -> text of the failure, "" while running or when it loaded.
      // Example: "assets bundle not found: gone.ab"
      .Method("Error", &BundleLoadTask::Error)
      .Commit();

  // A loaded bundle as APP.ABResources:GetAssetBundle gives it, to read or hand on (the
  // user-interface packages are built from it). Its name (from Object) is the file it was opened
  // from. It has no Unload: bundles are released through ABResources:UnloadBundle, which keeps
  // the reference counts.
  ClassBuilder<AssetBundle>(state, "AssetBundle")
      .Base<engine::Object>()
      // bundle.isStreamedSceneAssetBundle -> bool (read-only): a scene bundle, which has no assets.
      .Property("isStreamedSceneAssetBundle", [](const AssetBundle& b) { return b.isStreamedSceneAssetBundle(); })
      // bundle:GetAllAssetNames() -> {name, ...} in bundle order (a scene bundle lists its scenes).
      .Method("GetAllAssetNames", [](const AssetBundle& b) { return b.GetAllAssetNames(); })
      // bundle:Contains(assetName) -> bool; asset names are case-sensitive.
      .Method("Contains", [](const AssetBundle& b, const std::string& name) { return b.Contains(name); })
      // bundle:LoadAsset(assetName) -> the asset (the object the cache filed), or nil when the
      // bundle has none of that name. Example: bundle:LoadAsset("Ragdoll")
      .Method("LoadAsset", [](AssetBundle& b, const std::string& name) {
        return engine::Handle<engine::Object>(b.LoadAsset(name));
      })
      .Commit();

  // Bundle names are file names ("ragdoll.ab", any case), never paths.
  ClassBuilder<ABResources>(state, "ABResources").LivesForever()
      // ABResources.GetInstance() -> ABResources (the same as APP.ABResources), made on first use.
      .Static("GetInstance", &ABResources::GetInstance)
      // r:Init(): sets the bundle key and loads the manifest bundle "StreamingAssets". The host
      // calls it once at start-up; a second call adds a reference to the manifest bundle.
      .Method("Init", &ABResources::Init)
      // r:Dispose(): releases every bundle, whatever the counts, and empties the cache.
      .Method("Dispose", &ABResources::Dispose)
      // r.IsDisposed (get, set): a flag for the scripts; the cache never sets or reads it.
      .Property("IsDisposed", &ABResources::IsDisposed)
      // r:LoadBundle(name): the bundle after its dependencies, one reference each. Failures are
      // logged, never raised. Example: r:LoadBundle("ragdoll.ab")
      .Method("LoadBundle", &ABResources::LoadBundle)
      // r:LoadOneBundle(name): that bundle alone, or one more reference when it is loaded.
      .Method("LoadOneBundle", &ABResources::LoadOneBundle)
      // r:UnloadBundle(name): one reference less on the bundle and its dependencies; released at
      // 0. A dependency cycle raises a script error.
      .Method("UnloadBundle", &ABResources::UnloadBundle)
      // r:UnloadOneBundle(name): one reference less on that bundle alone.
      .Method("UnloadOneBundle", &ABResources::UnloadOneBundle)
      // r:GetAsset(bundleName, assetName) -> object or nil (with an error line). The bundle name in
      // any case, the asset name exact. Example: r:GetAsset("Ragdoll.ab", "Ragdoll")
      .Method("GetAsset", &ABResources::GetAsset)
      // r:GetAssetBundle(name) -> AssetBundle of a loaded bundle, or nil (with an error line).
      .Method("GetAssetBundle", &ABResources::GetAssetBundle)
      // r:DebugString() -> "<name>:<count>\n" per loaded bundle. Example: "StreamingAssets:1\n"
      .Method("DebugString", &ABResources::DebugString)
      // r:LoadBundleAsync(name) -> BundleLoadTask: LoadBundle without blocking a frame; the
      // dependencies load one after another, each taking a frame or two.
      .Method("LoadBundleAsync", &StartLoad<&ABResources::LoadBundleAsync>)
      // r:LoadOneBundleAsync(name) -> BundleLoadTask: LoadOneBundle without blocking a frame.
      .Method("LoadOneBundleAsync", &StartLoad<&ABResources::LoadOneBundleAsync>)
      // ABResources.AssetBundleManifestObject (get, set): the manifest that Init loaded.
      .StaticProperty("AssetBundleManifestObject", &ABResources::AssetBundleManifestObject)
      .Commit();

  // Templates kept under the scripts' own keys; the registry is shared by every instance.
  ClassBuilder<AssetManager>(state, "AssetManager").LivesForever()
      // AssetManager.GetInstance() -> AssetManager (the same as APP.AssetManager).
      .Static("GetInstance", &AssetManager::GetInstance)
      // m:Init(), m:Dispose(): nothing to set up or release; the registry is kept.
      .Method("Init", [](AssetManager& self) { self.Init(); })
      .Method("Dispose", [](AssetManager& self) { self.Dispose(); })
      // m.IsDisposed (get, set): a flag for the scripts; the registry never sets or reads it.
      .Property("IsDisposed", &AssetManager::IsDisposed)
      // m:AddPrefab(key, obj): keeps obj under key, replacing an entry (with a log line).
      // Example: APP.AssetManager:AddPrefab("boss", obj)
      .Method("AddPrefab", &AssetManager::AddPrefab)
      // m:GetPrefab(key) -> GameObject, or nil: for a key that holds no scene object, and (with a
      // log line) for an unknown key.
      .Method("GetPrefab", &AssetManager::GetPrefab)
      .Commit();
}
