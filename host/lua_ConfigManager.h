#pragma once
// Script face of the configuration tables: GameLoader (and ConfigManager as a value scripts can
// hold and hand back).

namespace engine::lua {
class LuaState;
}

void BindConfigClasses(engine::lua::LuaState& state);
