/*
 * Runs a small state machine whose enter, tick and exit steps are Lua functions. Init opens one
 * Lua state, runs two scripts in it and wraps the functions of each in an AState, stored under the
 * name the script reports. SwitchState runs the old state's exit before the new state's enter. The
 * functions belong to the Lua state and have to be released before it closes, which Close does for
 * both Init and the destructor.
 */
#include "devtests/lua_StateSystem.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "host/BlockingFileRequest.h"
#include "host/PathHelper.h"

void AState::SetStateName(engine::lua::LuaFunction func) {
  // Without a function the name stays as it was, which is "None" for a new state.
  if (!func) return;
  engine::lua::LuaState* lua = stateSystem != nullptr ? stateSystem->Lua() : nullptr;
  if (lua == nullptr) throw engine::ScriptError("the state machine has no Lua state");
  // The first result, which must be a Lua string (numbers are not taken as names).
  auto first = lua->DoString<engine::lua::LuaFunction>(
      "return function(f) local v = f() if type(v) ~= 'string' then error('the state name is a ' .. type(v) .. ', not a string', 0) end return v end",
      "state name");
  std::string name = first.Call<std::string>(func);
  func.Dispose();
  mStateName = std::move(name);
}

void AState::OnEnter(AState*) {
  if (!onEnterFunc) return;
  // Moved out and the field emptied before the call, so a script that leads back here finds
  // nothing to run a second time.
  engine::lua::LuaFunction fn = std::move(onEnterFunc);
  onEnterFunc = {};
  fn.Call();
}

void AState::OnTick() {
  if (onTickFunc) onTickFunc.Call();
}

void AState::OnExit(AState*) {
  if (onExitFunc) {
    engine::lua::LuaFunction fn = std::move(onExitFunc);
    onExitFunc = {};
    try {
      fn.Call();
    } catch (...) {
      // A failing exit script still gives up the tick function, as the normal path does below; the
      // error then goes on to the caller.
      onTickFunc.Dispose();
      throw;
    }
  }
  onTickFunc.Dispose();
}

StateSystem::~StateSystem() { Close(); }

void StateSystem::Close() {
  mCurrState = nullptr;
  for (auto& [key, state] : mStateDict) {
    // Released by hand rather than left to the map, since a caller may still share the state
    // object after the Lua state is gone.
    state->onEnterFunc.Dispose();
    state->onTickFunc.Dispose();
    state->onExitFunc.Dispose();
  }
  mStateDict.clear();
  if (lua_) lua_->Dispose();
  lua_.reset();
}

std::shared_ptr<AState> StateSystem::MakeState(const char* nameFn, const char* enterFn, const char* tickFn,
                                               const char* exitFn) {
  auto state = std::make_shared<AState>(this);
  state->SetStateName(lua_->GetFunction(nameFn));
  state->onEnterFunc = lua_->GetFunction(enterFn);
  state->onTickFunc = lua_->GetFunction(tickFn);
  state->onExitFunc = lua_->GetFunction(exitFn);
  return state;
}

void StateSystem::Init() {
  // Drops the states and the Lua state of an earlier Init, so this can be called again.
  Close();
  lua_ = std::make_unique<engine::lua::LuaState>();
  lua_->OpenLibs();  // the binding layer's own start-up; none of the system's classes
  lua_->DoString(LuaHelper::GetLuaString("/script/npc/npc_state_idle.lua"), "npc_state_idle.lua");
  auto idle = MakeState("get_state", "on_enter", "on_tick", "on_exit");
  AddState(idle->StateName(), idle);
  lua_->DoString(LuaHelper::GetLuaString("/script/npc/npc_state_attack.lua"), "npc_state_attack.lua");
  // Both scripts share one Lua state; the "_1" names keep these functions apart from the idle
  // script's.
  auto attack = MakeState("get_state_1", "on_enter_1", "on_tick_1", "on_exit_1");
  AddState(attack->StateName(), attack);
}

void StateSystem::AddState(const std::string& key, std::shared_ptr<AState> state) { mStateDict[key] = std::move(state); }

void StateSystem::SwitchState(const std::string& newState) {
  engine::Debug::LogError("====切换状态" + newState + "======");
  auto it = mStateDict.find(newState);
  if (it == mStateDict.end()) {
    engine::Debug::LogError("========" + newState + "状态不存在=======");
    return;
  }
  AState* next = it->second.get();
  AState* previous = nullptr;
  if (mCurrState != nullptr) {
    previous = mCurrState;
    previous->OnExit(next);
  }
  next->OnEnter(previous);
  // Set last: while the exit and enter functions run, CurrState() still answers the old state.
  mCurrState = next;
}

std::string LuaHelper::GetLuaString(const std::string& filePath) {
  std::optional<std::vector<std::uint8_t>> bytes = FetchFileBlocking(PathHelper::AppResPath4Web() + filePath);
  if (!bytes) return std::string();
  return std::string(bytes->begin(), bytes->end());
}
