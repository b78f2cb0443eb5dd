#pragma once
namespace engine::lua {
class LuaState;
}
// The scene-look operations on FightManager, FightMusicManager and the APP getter for it.
void BindPresentationLook(engine::lua::LuaState& state);
