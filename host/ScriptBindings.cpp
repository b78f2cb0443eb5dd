/*
 * Passes one script state through the binder of each group of classes; nothing is remembered here,
 * so every new state needs its own call.
 */
#include "host/ScriptBindings.h"

#include "engine/lua/lua_state.h"
#include "host/lua_ConfigManager.h"
#include "host/lua_SceneObjectHelper.h"
#include "host/lua_ScriptBridge.h"
#include "resources/lua_ABResources.h"

// Declared by hand, so it must match the definition's signature or linking fails.
void BindHostClasses(engine::lua::LuaState& state);

void BindScriptClasses(engine::lua::LuaState& state) {
  BindHostClasses(state);
  BindScriptBridgeClasses(state);
  BindConfigClasses(state);
  BindSceneObjectHelper(state);
  BindResourceClasses(state);
}
