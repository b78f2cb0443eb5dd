#pragma once
// The script face of the engine's own object types: the members scripts use on the scene
// objects, components and text assets the system hands them.

namespace engine::lua {

class LuaState;

void BindEngineClasses(LuaState& state);

}  // namespace engine::lua
