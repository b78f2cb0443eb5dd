#pragma once
// Binds every script-facing class of the system into a script state.

namespace engine::lua {
class LuaState;
}

void BindScriptClasses(engine::lua::LuaState& state);
