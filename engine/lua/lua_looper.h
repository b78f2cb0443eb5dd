#pragma once
// The per-frame looper: each frame it calls the core scripts' "Update"(deltaTime,
// unscaledDeltaTime), "LateUpdate"() and each fixed step "FixedUpdate"(fixedDeltaTime), which
// fire the Lua-side UpdateBeat, LateUpdateBeat and FixedUpdateBeat events and drive the script
// routines (coroutine.start / wait / step). Missing entry functions are skipped silently; a
// script error is logged and the frame goes on.

#include "engine/core/behaviour.h"
#include "engine/lua/lua_function.h"

namespace engine::lua {

class LuaState;

class LuaLooper : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "LuaLooper"; }

  // Looks the entry functions up in the state (after the core scripts ran).
  void SetState(LuaState* state);
  // Drops the function handles (before the state goes away).
  void Release();

protected:
  void Update() override;
  void LateUpdate() override;
  void FixedUpdate() override;
  void OnDestroy() override { Release(); }

private:
  LuaFunction update_;
  LuaFunction lateUpdate_;
  LuaFunction fixedUpdate_;
};

}  // namespace engine::lua
