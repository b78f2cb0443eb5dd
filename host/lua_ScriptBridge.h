#pragma once
// Script faces of the callback registry and the script-file operations.

namespace engine::lua {
class LuaState;
}

// Registers "MiddleApi" (its script-file operations and singleton members) and "EventManager"
// (a type only: none of its operations is script-facing).
void BindScriptBridgeClasses(engine::lua::LuaState& state);
