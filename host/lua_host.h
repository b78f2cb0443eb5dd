#pragma once
// Script faces of the host: APP, GameInit and ZEK.Application.

namespace engine::lua {
class LuaState;
}

void BindHostClasses(engine::lua::LuaState& state);
