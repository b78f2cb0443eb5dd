#pragma once
// Script face of the director: the class FightManager (its core and entity operations) and
// APP.FightManager.

namespace engine::lua {
class LuaState;
}

void BindFightManager(engine::lua::LuaState& state);
