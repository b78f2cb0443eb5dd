#pragma once
// Script face of the assets module: the asset types scripts read (TextAsset).

namespace engine::lua {

class LuaState;

void BindAssets(LuaState& state);

}  // namespace engine::lua
