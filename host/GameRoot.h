#pragma once
// The composition root: every engine module and every system folder, started, bound for the
// scripts and reset from one place. The player and the scenario tests link it.

#include <span>

#include "host/SystemFolder.h"

namespace GameRoot {

// The system folders in dependency order.
std::span<const SystemFolder* const> Folders();

// Once per process, before the first scene loads: every engine module's initialise, every
// folder's types and hook subscriptions, and the script faces every new script state gets.
void Start();

// The engine modules' script faces, then each folder's, in order.
void BindScripts(engine::lua::LuaState& state);

// A fresh world for the next test: every scene and object destroyed, every folder's reset (top
// folder first), every engine module's reset, then the folders' hook subscriptions again.
void ResetWorld();

// The end of the process: the frame driver's shutdown (quit messages, quit hooks, every scene
// destroyed), then every engine module's shutdown.
void Shutdown();

}  // namespace GameRoot
