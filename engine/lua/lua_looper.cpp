/*
 * Holds three script functions and calls them from the engine's frame hooks, logging what they
 * throw. SetState takes references to the functions found at that moment, so a script's later
 * reassignment has no effect until it runs again.
 */
#include "engine/lua/lua_looper.h"

#include "engine/core/time.h"
#include "engine/lua/lua_log.h"
#include "engine/lua/lua_state.h"

namespace engine::lua {

// state must not be null; assigning releases the handles held before.
void LuaLooper::SetState(LuaState* state) {
  // The core scripts may leave any of them out; missing ones are simply not called.
  update_ = state->GetFunction("Update", false);
  lateUpdate_ = state->GetFunction("LateUpdate", false);
  fixedUpdate_ = state->GetFunction("FixedUpdate", false);
}

void LuaLooper::Release() {
  update_.Dispose();
  lateUpdate_.Dispose();
  fixedUpdate_.Dispose();
}

void LuaLooper::Update() {
  // Skips an empty handle, on which Call would throw.
  if (!update_) return;
  try {
    update_.Call(engine::Time::deltaTime(), engine::Time::unscaledDeltaTime());
  } catch (const std::exception& e) {
    LogError(e);
  }
}

void LuaLooper::LateUpdate() {
  if (!lateUpdate_) return;
  try {
    lateUpdate_.Call();
  } catch (const std::exception& e) {
    LogError(e);
  }
}

void LuaLooper::FixedUpdate() {
  if (!fixedUpdate_) return;
  try {
    fixedUpdate_.Call(engine::Time::fixedDeltaTime());
  } catch (const std::exception& e) {
    LogError(e);
  }
}

}  // namespace engine::lua
