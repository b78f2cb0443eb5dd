#pragma once
// The contract of an engine module. Each module's library defines one descriptor (in its own
// `module.cpp`, declared in its `module.h`); engine/modules lists every descriptor once, in
// dependency order, and is the only place that walks them. A module's script face is a library of
// its own beside it (`engine/<module>/lua_<module>.cpp`), so the module itself knows nothing of Lua.

namespace engine {

struct EngineModule {
  const char* name;
  // Once per process, before the first scene loads: component types, asset types, frame stages.
  // Running it again does nothing.
  void (*initialise)() = nullptr;
  // Back to the state right after initialise, for the next test. Registrations stay.
  void (*reset)() = nullptr;
  // Once, when the process ends, after the frame driver shut the scenes down.
  void (*shutdown)() = nullptr;
};

// The core's own descriptor: its reset brings back a fresh world (scenes, objects, routines,
// behaviours, pending destruction, clocks, application and quality settings, input); its
// initialise registers the input stage.
const EngineModule& CoreModule();

}  // namespace engine
