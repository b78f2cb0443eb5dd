#pragma once

namespace engine::lua {
class LuaState;
}

// The class FightBullet for the scripts.
void BindProjectiles(engine::lua::LuaState& state);
