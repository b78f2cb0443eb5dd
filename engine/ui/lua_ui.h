#pragma once
// Script face of the UI toolkit: toolkit objects and textures as the UI layer hands them out.

namespace engine::lua {
class LuaState;
void BindUI(LuaState& state);
}  // namespace engine::lua
