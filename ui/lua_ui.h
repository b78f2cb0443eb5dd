#pragma once
// Script faces of UIManager and UIPackageManager, and their APP getters.

namespace engine::lua {
class LuaState;
}

void BindUIScripts(engine::lua::LuaState& state);
