#pragma once
// A development prototype: a character state machine whose states are Lua functions in a Lua
// state of its own (not the game's script state, none of the system's classes bound in it).
// Nothing in the game creates it; NpcBase drives one in development scenes.

#include <map>
#include <memory>
#include <string>

#include "engine/lua/lua_state.h"

class StateSystem;

class AState {
public:
  explicit AState(StateSystem* owner) : stateSystem(owner) {}

  StateSystem* stateSystem;
  engine::lua::LuaFunction onEnterFunc, onTickFunc, onExitFunc;  // each possibly empty

  const std::string& StateName() const { return mStateName; }

  // Calls func (when present) and takes its first result as the name; a result that is not a
  // Lua string throws engine::ScriptError. The function is released.
  void SetStateName(engine::lua::LuaFunction func);
  // Each a protected call; a Lua error throws engine::LuaException.
  // Enter runs at most once: the function is released after it.
  void OnEnter(AState* from);
  void OnTick();
  // Runs and releases the exit function, then releases the tick function.
  void OnExit(AState* to);

private:
  std::string mStateName = "None";
};

class StateSystem {
public:
  StateSystem() = default;
  // Releases every function the states hold, then closes the Lua state.
  ~StateSystem();
  StateSystem(const StateSystem&) = delete;
  StateSystem& operator=(const StateSystem&) = delete;

  // A fresh Lua state; "/script/npc/npc_state_idle.lua" then "/script/npc/npc_state_attack.lua"
  // run in it, each giving one state (get_state/on_enter/on_tick/on_exit, then the same names
  // with "_1"). Errors of the scripts or a name that is not a string throw.
  void Init();
  void AddState(const std::string& key, std::shared_ptr<AState> state);
  // Logs "====切换状态<name>======"; an unknown name logs "========<name>状态不存在=======" and
  // changes nothing; otherwise the current state exits and the new one enters and is current.
  void SwitchState(const std::string& newState);

  AState* CurrState() const { return mCurrState; }
  std::size_t StateCount() const { return mStateDict.size(); }
  engine::lua::LuaState* Lua() const { return lua_.get(); }

private:
  std::shared_ptr<AState> MakeState(const char* nameFn, const char* enterFn, const char* tickFn, const char* exitFn);
  void Close();

  std::unique_ptr<engine::lua::LuaState> lua_;
  std::map<std::string, std::shared_ptr<AState>> mStateDict;
  AState* mCurrState = nullptr;
};

class LuaHelper {
public:
  // The whole text of the packaged file at the packaged folder + filePath (which begins with
  // "/"), read at once; empty text when it cannot be read.
  static std::string GetLuaString(const std::string& filePath);
};
