#pragma once
// Every engine module, once, in dependency order: the one list the engine is started, reset and
// shut down from, and the one place the modules' script faces are bound from.

#include <span>

#include "engine/core/module.h"

namespace engine::lua {
class LuaState;
}

namespace engine::modules {

struct Entry {
  const EngineModule& module;
  // The module's script face, or null when scripts see nothing of it.
  void (*bindScripts)(lua::LuaState& state);
};

std::span<const Entry> List();

// Each module's initialise, in order (once per process; again does nothing).
void Initialise();
// Each module's reset, in reverse order: a fresh world for the next test.
void Reset();
// Each module's shutdown, in reverse order.
void Shutdown();
// Each module's script face, in order.
void BindScripts(lua::LuaState& state);

}  // namespace engine::modules
