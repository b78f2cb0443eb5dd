#include "battle/lua_FightManager.h"

void BindFightManagerEntities(engine::lua::LuaState&) {}
