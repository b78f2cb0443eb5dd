#pragma once
// Script face of the battle entities: FightMember, FightEffect, FightObstacle.

namespace engine::lua {
class LuaState;
}

void BindCombatants(engine::lua::LuaState& state);
