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

  // APP.GameInit is read and written by the scripts; the getters hand out the managers.
  ClassBuilder<APP>(state, "APP")
      .StaticProperty("GameInit", &APP::GameInit)
      .StaticProperty("ABResources", &APP::ABResources)
      .StaticProperty("AssetManager", &APP::AssetManager)
      .StaticProperty("ConfigManager", &APP::ConfigManager)
      .StaticProperty("EventManager", &APP::EventManager)
      .StaticProperty("ClientVersion", &APP::ClientVersion)
      .Commit();

  ClassBuilder<GameInit>(state, "GameInit")
      .Method("InitGame", &GameInit::InitGame)
      .Method("BeforeBundleLoad", &GameInit::BeforeBundleLoad)
      .Property("strLog", &GameInit::strLog)
      .Commit();

  ClassBuilder<ZEK::Application>(state, "ZEK.Application")
      .Static("GetInstance", &ZEK::Application::GetInstance)
      .Commit();
}
