#pragma once
// Script face of the battle entities: FightMember, FightEffect, FightObstacle, FightCoin, FightProp.

namespace engine::lua {
class LuaState;
}

void BindCombatants(engine::lua::LuaState& state);
