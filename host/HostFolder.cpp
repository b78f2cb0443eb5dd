/*
 * Describes the host folder to GameRoot: it registers the GameInit component, binds three groups
 * of script classes and resets the host's shared state.
 */
#include "host/HostFolder.h"

#include "host/APP.h"
#include "host/ConfigManager.h"
#include "host/GameInit.h"
#include "host/GlobalConfigComponent.h"
#include "host/lua_ConfigManager.h"
#include "host/lua_SceneObjectHelper.h"
#include "host/lua_host.h"

namespace {

void Bind(engine::lua::LuaState& state) {
  BindHostClasses(state);
  BindConfigClasses(state);
  BindSceneObjectHelper(state);
}

void Reset() {
  // A global flag that outlives the scene; left true, it would let the next world forward script
  // callbacks before its own start.
  APP::GameInit = false;
  ConfigManager::ResetForTests();
  GameLoader::ResetForTests();
  GlobalConfigComponent::ResetForTests();
}

}  // namespace

const SystemFolder& HostFolder() {
  static const SystemFolder folder{
      "host",
      [] { GameInit::RegisterComponentType(); },
      &Bind,
      nullptr,
      &Reset,
  };
  return folder;
}
