#include "host/lua_host.h"

#include "engine/lua/class_builder.h"
#include "host/APP.h"
#include "host/ConfigManager.h"
#include "host/EventManager.h"
#include "host/GameInit.h"
#include "host/ZEKApplication.h"
#include "resources/ABResources.h"
#include "resources/AssetManager.h"

void BindHostClasses(engine::lua::LuaState& state) {
  using engine::lua::ClassBuilder;

  ClassBuilder<APP>(state, "APP")
      // APP.GameInit (get, set) -> bool: true once the game start completed. Cleared by a
      // script, it stops the per-frame call of "update_game" until a script sets it again.
      .StaticProperty("GameInit", &APP::GameInit)
      // APP.ABResources -> ABResources, the bundle cache. Example: APP.ABResources:LoadBundle("ragdoll.ab")
      .StaticProperty("ABResources", &APP::ABResources)
      // APP.AssetManager -> AssetManager, the scripts' template registry.
      .StaticProperty("AssetManager", &APP::AssetManager)
      // APP.ConfigManager -> ConfigManager, to hand to GameLoader.ConfigManager.
      .StaticProperty("ConfigManager", &APP::ConfigManager)
      // APP.EventManager -> EventManager.
      .StaticProperty("EventManager", &APP::EventManager)
      // APP.ClientVersion -> "<name>_<code>" of the hot-update record when it names a version,
      // else of the packaged one. Example: "1.2.0_120"
      .StaticProperty("ClientVersion", &APP::ClientVersion)
      .Commit();

  ClassBuilder<GameInit>(state, "GameInit")
      // host:InitGame(): the game start (entry scripts, init_game(0), the callback table). A
      // failure raises a script error and leaves APP.GameInit false.
      .Method("InitGame", &GameInit::InitGame)
      // host:BeforeBundleLoad(fileName): runs one file of the script archive; a missing one logs
      // "**** fail to get lua module file: <name>". Example: host:BeforeBundleLoad("main.lua")
      .Method("BeforeBundleLoad", &GameInit::BeforeBundleLoad)
      // host.strLog (get, set) -> text: the collector of log lines of the development tools.
      .Property("strLog", &GameInit::strLog)
      .Commit();

  ClassBuilder<ZEK::Application>(state, "ZEK.Application")
      // ZEK.Application.GetInstance() -> the hidden per-frame host, made anew after a scene
      // change destroyed the previous one.
      .Static("GetInstance", &ZEK::Application::GetInstance)
      .Commit();
}
