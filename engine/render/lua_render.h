#pragma once
// The render module's script face: the cameras and the rays through their points.

namespace engine::lua {
class LuaState;
void BindRender(LuaState& state);
}  // namespace engine::lua
