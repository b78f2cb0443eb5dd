#pragma once
// Script face of the engine core: the members scripts use on the scene objects and components
// the system hands them (Object, GameObject, Component, Behaviour, Transform).

namespace engine::lua {

class LuaState;

void BindCore(LuaState& state);

}  // namespace engine::lua
