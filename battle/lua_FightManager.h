#pragma once
// The battle director's script face, in parts by theme; BattleFolder's bind calls them in order.

namespace engine::lua {
class LuaState;
}

// The collision relay, hierarchy path references and the physics objects they hand out
// (lua_battle_core.cpp).
void BindBattleCoreClasses(engine::lua::LuaState& state);
// FightManager's look-ups, game state, effect throttle and OnRelease; EffectConfig; APP.FightManager
// (lua_FightManager.cpp).
void BindFightManager(engine::lua::LuaState& state);
// FightManager's entity creation, deletion and teardown (lua_FightManager_entities.cpp).
void BindFightManagerEntities(engine::lua::LuaState& state);
// The battlefield: map chunks (lua_FightManager_scene.cpp), obstacle grids
// (lua_FightManager_grid.cpp), spatial queries and tweened moves (lua_FightManager_spatial.cpp).
void BindFightManagerScene(engine::lua::LuaState& state);
void BindFightManagerGrid(engine::lua::LuaState& state);
void BindFightManagerSpatial(engine::lua::LuaState& state);
// FightManager's hall operations, forwarded to the hall's HallUICtrl (lua_FightManager_hall.cpp).
void BindFightManagerHall(engine::lua::LuaState& state);
// FightManager's object utilities (lua_FightManager_objects.cpp).
void BindFightManagerObjects(engine::lua::LuaState& state);
// FightManager's link jump (lua_FightManager_link.cpp).
void BindFightManagerLink(engine::lua::LuaState& state);
