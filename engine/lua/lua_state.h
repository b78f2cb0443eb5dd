#pragma once
// The script state: a LuaJIT state with the standard library set, LuaJIT's bit, ffi and jit,
// the JSON module ("cjson" and its error-tolerant variant "cjson.safe"), the script-loader
// searcher and the binding layer's globals (IsNull). Chunks run and functions are called in
// protected mode; script errors surface as LuaException with the script's message and traceback.

#include <cassert>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <lua.hpp>

#include "engine/lua/lua_function.h"
#include "engine/lua/stack.h"

namespace engine::lua {

class LuaState {
public:
  // Creates the state with nothing opened (see OpenLibs).
  LuaState();
  ~LuaState();
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;

  // The LuaState that owns L (also from a coroutine of it), or null.
  static LuaState* From(lua_State* L);

  // Opens base, package, table, string, math, os, io, debug, bit, ffi, jit, then the JSON
  // module, the script-loader searcher (package.loaders[2]) and the binding globals.
  void OpenLibs();

  // Closes the state. Function handles still held elsewhere become dead (calling them logs
  // an error line and does nothing). Safe to call twice.
  void Dispose();
  bool IsAlive() const { return core_->L != nullptr; }

  lua_State* L() const { return core_->L; }
  const std::shared_ptr<StateCore>& core() const { return core_; }

  // Runs a chunk. The chunk name is what error messages show ("main.lua:3: ..."). Throws
  // LuaException on a syntax or run-time error. With R, the chunk's first result is returned.
  template <class R = void>
  R DoString(std::string_view chunk, std::string_view chunkName = "chunk");

  // Runs a script file through the current ScriptLoader (see script_loader.h). Throws
  // LuaException when the loader has no such file or the script fails.
  void DoFile(const std::string& fileName);

  // Runs require(name) in the state; throws LuaException when it fails.
  void Require(const std::string& name);

  // The global function of that name. A miss (no such global, or not a function) writes the
  // error line "[LuaState] function not found: <name>" unless logMiss is false, and gives an
  // empty handle.
  LuaFunction GetFunction(std::string_view name, bool logMiss = true);

  // Looks the global function up (miss line when absent) and calls it; throws LuaException
  // when it is missing or fails.
  template <class R = void, class... A>
  R Call(std::string_view name, A&&... args);
  template <class R = void, class... A>
  R Call(const LuaFunction& fn, A&&... args) {
    return fn.Call<R>(std::forward<A>(args)...);
  }

  // Globals: value of a global (nested names "a.b.c" walk tables), and setting one.
  template <class T>
  T GetGlobal(std::string_view name);
  template <class T>
  void SetGlobal(std::string_view name, T&& value);

  // Runs a full garbage collection (tests use it to show boxes and handles are released).
  void Collect();

  // Stack depth, for the stack-discipline asserts.
  int Top() const { return lua_gettop(core_->L); }

private:
  // Pushes the global at a dotted path (nil when any part is missing).
  void PushGlobalPath(std::string_view name);

  std::shared_ptr<StateCore> core_;
};

// Asserts in debug builds that a scope leaves the Lua stack as it found it (plus `delta`).
class StackGuard {
public:
  explicit StackGuard(lua_State* L, int delta = 0) : L_(L), top_(lua_gettop(L) + delta) {}
  ~StackGuard() { assert(lua_gettop(L_) == top_ && "Lua stack not balanced"); }
  StackGuard(const StackGuard&) = delete;
  StackGuard& operator=(const StackGuard&) = delete;

private:
  // Read only by the assert: unused in release builds.
  [[maybe_unused]] lua_State* L_;
  [[maybe_unused]] int top_;
};

namespace detail {
// Loads a chunk; throws LuaException on a syntax error. Leaves the function on the stack.
void LoadChunk(StateCore& core, std::string_view chunk, std::string_view chunkName);
[[noreturn]] void ThrowNotFound(std::string_view name);
}  // namespace detail

template <class R>
R LuaState::DoString(std::string_view chunk, std::string_view chunkName) {
  lua_State* L = core_->L;
  if (L == nullptr) throw engine::ScriptError("the script state is disposed");
  StackGuard guard(L);
  const int top = lua_gettop(L);
  detail::LoadChunk(*core_, chunk, chunkName);
  constexpr int nresults = std::is_void_v<R> ? 0 : 1;
  detail::ProtectedCall(*core_, 0, nresults);
  if constexpr (std::is_void_v<R>) {
    lua_settop(L, top);
  } else {
    try {
      R r = Stack<std::remove_cvref_t<R>>::Get(L, -1);
      lua_settop(L, top);
      return r;
    } catch (...) {
      lua_settop(L, top);
      throw;
    }
  }
}

template <class R, class... A>
R LuaState::Call(std::string_view name, A&&... args) {
  LuaFunction fn = GetFunction(name);
  if (!fn) detail::ThrowNotFound(name);
  return fn.Call<R>(std::forward<A>(args)...);
}

template <class T>
T LuaState::GetGlobal(std::string_view name) {
  lua_State* L = core_->L;
  StackGuard guard(L);
  PushGlobalPath(name);
  try {
    T value = Stack<std::remove_cvref_t<T>>::Get(L, -1);
    lua_pop(L, 1);
    return value;
  } catch (...) {
    lua_pop(L, 1);
    throw;
  }
}

template <class T>
void LuaState::SetGlobal(std::string_view name, T&& value) {
  lua_State* L = core_->L;
  StackGuard guard(L);
  engine::lua::Push(L, std::forward<T>(value));
  lua_setfield(L, LUA_GLOBALSINDEX, std::string(name).c_str());
}

}  // namespace engine::lua
