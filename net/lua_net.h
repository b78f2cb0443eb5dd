#pragma once

namespace engine::lua {
class LuaState;
}

// NetworkManager, HttpClents, and the getters APP.HttpClent and APP.NetworkManager.
void BindNetClasses(engine::lua::LuaState& state);
