#pragma once
// The contract of a system folder (host, resources, battle, ...): one registration entry each,
// defined in the folder (`<folder>/<Folder>Folder.cpp`) and listed once, in dependency order, by
// the composition root (host/GameRoot.cpp), which is the only place that walks them.

namespace engine::lua {
class LuaState;
}

struct SystemFolder {
  const char* name;
  // Once per process, before the first scene loads: component types and asset types.
  void (*registerTypes)() = nullptr;
  // Into every new script state, after the engine's faces: the folder's script-facing classes.
  void (*bindScripts)(engine::lua::LuaState& state) = nullptr;
  // Once per process, after every folder registered its types: hooks the folder subscribes to.
  void (*subscribe)() = nullptr;
  // Back to a fresh start for the next test: the folder's singletons and static state.
  void (*reset)() = nullptr;
};
