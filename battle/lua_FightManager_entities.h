#pragma once
// Script face of the director's entity creation, deletion and teardown.

namespace engine::lua {
class LuaState;
}

void BindFightManagerEntities(engine::lua::LuaState& state);
