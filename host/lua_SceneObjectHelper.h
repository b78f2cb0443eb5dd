#pragma once
// Script face of SceneObjectHelper.

namespace engine::lua {
class LuaState;
}

void BindSceneObjectHelper(engine::lua::LuaState& state);
