// Script faces of ABResources, AssetManager and the awaited bundle loads.

#include "resources/lua_ABResources.h"

#include <memory>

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
  using engine::lua::ClassBuilder;

  ClassBuilder<BundleLoadTask>(state, "BundleLoadTask")
      .Method("IsCompleted", &BundleLoadTask::IsCompleted)
      .Method("IsFaulted", &BundleLoadTask::IsFaulted)
      .Method("Error", &BundleLoadTask::Error)
      .Commit();

  // APP.ABResources:LoadBundle("ragdoll.ab"); local t = APP.ABResources:LoadBundleAsync("map.ab")
  ClassBuilder<ABResources>(state, "ABResources").LivesForever()
      .Static("GetInstance", &ABResources::GetInstance)
      .Method("Init", &ABResources::Init)
      .Method("Dispose", &ABResources::Dispose)
      .Property("IsDisposed", &ABResources::IsDisposed)
      .Method("LoadBundle", &ABResources::LoadBundle)
      .Method("LoadOneBundle", &ABResources::LoadOneBundle)
      .Method("UnloadBundle", &ABResources::UnloadBundle)
      .Method("UnloadOneBundle", &ABResources::UnloadOneBundle)
      .Method("GetAsset", &ABResources::GetAsset)
      .Method("GetAssetBundle", &ABResources::GetAssetBundle)
      .Method("DebugString", &ABResources::DebugString)
      .Method("LoadBundleAsync", &StartLoad<&ABResources::LoadBundleAsync>)
      .Method("LoadOneBundleAsync", &StartLoad<&ABResources::LoadOneBundleAsync>)
      .StaticProperty("AssetBundleManifestObject", &ABResources::AssetBundleManifestObject)
      .Commit();

  // APP.AssetManager:AddPrefab("boss", obj); APP.AssetManager:GetPrefab("boss")
  ClassBuilder<AssetManager>(state, "AssetManager").LivesForever()
      .Static("GetInstance", &AssetManager::GetInstance)
      .Property("IsDisposed", &AssetManager::IsDisposed)
      .Method("AddPrefab", &AssetManager::AddPrefab)
      .Method("GetPrefab", &AssetManager::GetPrefab)
      .Commit();
}
