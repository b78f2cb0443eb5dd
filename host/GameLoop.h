#pragma once
// The ten per-frame and lifecycle hooks. Only the host fires them (the update screen and one
// development tool also fire onUpdate). See engine/core/delegate.h for the list semantics.

#include "engine/core/delegate.h"

class GameLoop {
public:
  using Hook = engine::ActionList<>;
  using BoolHook = engine::ActionList<bool>;

  static inline Hook onStart;
  static inline Hook onEnable;
  static inline Hook onDisable;
  static inline Hook onUpdate;
  static inline Hook onFixedUpdate;
  static inline Hook onLateUpdate;
  static inline Hook onDestroy;
  static inline BoolHook onApplicationFocus;  // has focus
  static inline BoolHook onApplicationPause;  // is paused
  static inline Hook onApplicationQuit;
};
