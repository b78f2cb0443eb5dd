#pragma once
// Script faces of the bundle cache and the object-template registry.

namespace engine::lua {
class LuaState;
}

void BindResourceClasses(engine::lua::LuaState& state);
