#pragma once
// Script functions held by C++: `LuaFunction` (a registry reference plus a liveness token of
// its state), protected calls with typed arguments, and the conversions of script functions
// into std::function and engine::Delegate callbacks.

#include <cassert>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <lua.hpp>

#include "engine/core/delegate.h"
#include "engine/core/script_error.h"
#include "engine/lua/invoke.h"
#include "engine/lua/stack.h"

namespace engine::lua {

// A script error surfaced to C++: what() is the script's message, traceback() the Lua stack
// traceback at the point of the error.
class LuaException : public engine::ScriptError {
public:
  LuaException(const std::string& message, std::string traceback)
      : engine::ScriptError(message, std::move(traceback)) {}
  const std::string& traceback() const { return stackTrace(); }
};

// The part of a script state that outlives it: handles keep it to learn whether the state is
// still there. `L` is null once the state was disposed.
struct StateCore : std::enable_shared_from_this<StateCore> {
  lua_State* L = nullptr;
  int tracebackRef = LUA_NOREF;  // the message handler of protected calls (see MakeHandler)
  // Calls from C++ run on a thread of their own whose stack holds only the message handler
  // (index 1) between calls, so a call pushes nothing for it. Nested calls (from inside a
  // script-facing call while one runs there) go to the main thread with a pushed handler.
  lua_State* callThread = nullptr;
  int callThreadRef = LUA_NOREF;
  int callDepth = 0;  // calls running on callThread
  std::string lastTraceback;  // written by the traceback handler of the running protected call
};

namespace detail {
// The core of the state that L belongs to (null for states not made by LuaState).
std::shared_ptr<StateCore> CoreOf(lua_State* L);
// Makes the state's message handler and call thread, once, while the state is created.
void MakeHandler(StateCore& core);
// After the base library is open: coroutine.running() answers on the call thread what it
// answers on the main thread, so scripts cannot tell where C++ called them from.
void HideCallThread(StateCore& core);
// Calls the function below the nargs arguments on top of L with a traceback handler. On a
// script error pops everything the call pushed and throws LuaException. Leaves nresults values.
void ProtectedCall(StateCore& core, int nargs, int nresults);
// The failure half of a protected call on L: pops the error value and `below` more values,
// and throws LuaException (message, and the traceback when the handler could make one).
[[noreturn]] void ThrowCallError(StateCore& core, lua_State* L, int status, int below);
// Calls on an empty handle throw engine::ScriptError; on a dead one they write this line.
[[noreturn]] void ThrowEmptyCall();
void LogDeadCall();

// Arguments whose push cannot fail, so a call needs no clean-up path for them.
template <class T>
inline constexpr bool kPlainArg = std::is_arithmetic_v<std::remove_cvref_t<T>> || std::is_enum_v<std::remove_cvref_t<T>>;
}  // namespace detail

class LuaFunction {
public:
  LuaFunction() = default;
  // References the function at idx of L (any callable value; nil gives an empty handle).
  LuaFunction(lua_State* L, int idx);
  ~LuaFunction();
  LuaFunction(const LuaFunction& other);
  LuaFunction& operator=(const LuaFunction& other);
  LuaFunction(LuaFunction&& other) noexcept;
  LuaFunction& operator=(LuaFunction&& other) noexcept;

  // True when the handle refers to a function and its state is still there.
  bool IsValid() const { return ref_ != LUA_NOREF && core_ && core_->L != nullptr; }
  explicit operator bool() const { return IsValid(); }
  bool IsStateAlive() const { return core_ && core_->L != nullptr; }

  // Drops the reference (the registry slot is released while the state lives).
  void Dispose();

  // Pushes the function (nil when empty or dead) on L's stack.
  void Push(lua_State* L) const;

  // Protected call with typed arguments. A script error throws LuaException (message and
  // traceback). On a handle whose state is gone it writes an error line and returns R{}; on an
  // empty handle it throws engine::ScriptError.
  template <class R = void, class... A>
  R Call(A&&... args) const;
  template <class R = void, class... A>
  R operator()(A&&... args) const {
    return Call<R>(std::forward<A>(args)...);
  }
  // The same call with no result, for callers that treat an empty or dead handle alike: false
  // (and nothing written) when the handle is not valid.
  template <class... A>
  bool CallIfValid(A&&... args) const;

  // Same function of the same state (compared with lua_rawequal while the state lives).
  friend bool operator==(const LuaFunction& a, const LuaFunction& b);

  // A comparable delegate calling this function: two delegates made from equal functions are
  // equal, so a script can attach and later detach the same function.
  template <class... A>
  engine::Delegate<A...> ToDelegate() const;

  lua_State* state() const { return core_ ? core_->L : nullptr; }

private:
  template <class R, class... A>
  R CallValid(A&&... args) const;
  template <bool kCallThread, class R, class... A>
  R CallOn(StateCore& core, lua_State* L, A&&... args) const;

  std::shared_ptr<StateCore> core_;
  int ref_ = LUA_NOREF;
};

template <class R, class... A>
R LuaFunction::Call(A&&... args) const {
  if (!IsValid()) [[unlikely]] {
    if (ref_ == LUA_NOREF) detail::ThrowEmptyCall();
    detail::LogDeadCall();
    if constexpr (std::is_void_v<R>) {
      return;
    } else {
      return R{};
    }
  }
  return CallValid<R>(std::forward<A>(args)...);
}

template <class... A>
bool LuaFunction::CallIfValid(A&&... args) const {
  if (!IsValid()) return false;
  CallValid<void>(std::forward<A>(args)...);
  return true;
}

template <class R, class... A>
R LuaFunction::CallValid(A&&... args) const {
  StateCore& core = *core_;
  if (core.callDepth == 0) [[likely]] {
    struct Depth {
      explicit Depth(StateCore& c) : core(c) { ++core.callDepth; }
      ~Depth() {
        --core.callDepth;
        assert(lua_gettop(core.callThread) == 1 && "call thread stack not balanced");
      }
      StateCore& core;
    } depth(core);
    return CallOn<true, R>(core, core.callThread, std::forward<A>(args)...);
  }
  return CallOn<false, R>(core, core.L, std::forward<A>(args)...);
}

// The hot path of every call from C++ into scripts. On the call thread the handler is already
// at index 1; elsewhere it goes below the function and is addressed from the top, which is
// right in any frame (also inside a C function a script called). With plain arguments the top
// is never read or set.
template <bool kCallThread, class R, class... A>
R LuaFunction::CallOn(StateCore& core, lua_State* L, A&&... args) const {
  constexpr int nargs = static_cast<int>(sizeof...(A));
  constexpr int nresults = std::is_void_v<R> ? 0 : 1;
  constexpr int below = kCallThread ? 0 : 1;  // the pushed handler
  if constexpr (!kCallThread) lua_rawgeti(L, LUA_REGISTRYINDEX, core.tracebackRef);
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
  if constexpr ((detail::kPlainArg<A> && ...)) {
    (engine::lua::Push(L, std::forward<A>(args)), ...);
  } else {
    const int top = lua_gettop(L) - 1 - below;
    try {
      (engine::lua::Push(L, std::forward<A>(args)), ...);
    } catch (...) {
      lua_settop(L, top);
      throw;
    }
  }
  const int status = lua_pcall(L, nargs, nresults, kCallThread ? 1 : -(nargs + 2));
  if (status != 0) [[unlikely]] detail::ThrowCallError(core, L, status, below);
  if constexpr (std::is_void_v<R>) {
    if constexpr (below != 0) lua_pop(L, below);
  } else {
    try {
      R result = Stack<std::remove_cvref_t<R>>::Get(L, -1);
      lua_pop(L, 1 + below);
      return result;
    } catch (const engine::ScriptError& e) {
      lua_pop(L, 1 + below);
      throw engine::ScriptError(std::string("bad result of script function (") + e.what() + ")");
    } catch (...) {
      lua_pop(L, 1 + below);
      throw;
    }
  }
}

namespace detail {
template <class... A>
struct LuaDelegateTarget final : engine::Delegate<A...>::Target {
  explicit LuaDelegateTarget(LuaFunction f) : fn(std::move(f)) {}
  void Invoke(A... args) override { fn.Call<void>(args...); }
  bool Equals(const typename engine::Delegate<A...>::Target& other) const override {
    return static_cast<const LuaDelegateTarget&>(other).fn == fn;
  }
  LuaFunction fn;
};
}  // namespace detail

template <class... A>
engine::Delegate<A...> LuaFunction::ToDelegate() const {
  return engine::Delegate<A...>::FromTarget(std::make_shared<detail::LuaDelegateTarget<A...>>(*this));
}

template <>
struct Stack<LuaFunction> {
  static void Push(lua_State* L, const LuaFunction& f) { f.Push(L); }
  static LuaFunction Get(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t != LUA_TFUNCTION && t != LUA_TNIL) ThrowTypeError(L, idx, "function");
    return LuaFunction(L, idx);
  }
  static bool Is(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TFUNCTION || t == LUA_TNIL;
  }
};

// Script function -> std::function (nil gives an empty std::function). Calling it makes a
// protected call; a script error throws LuaException. C++ -> script: a callable closure.
template <class R, class... A>
struct Stack<std::function<R(A...)>> {
  static void Push(lua_State* L, const std::function<R(A...)>& f) {
    if (!f) {
      lua_pushnil(L);
      return;
    }
    PushCallable(L, "callback", f);
  }
  static std::function<R(A...)> Get(lua_State* L, int idx) {
    LuaFunction fn = Stack<LuaFunction>::Get(L, idx);
    if (!fn) return {};
    return [fn = std::move(fn)](A... args) -> R { return fn.Call<R>(std::forward<A>(args)...); };
  }
  static bool Is(lua_State* L, int idx) { return Stack<LuaFunction>::Is(L, idx); }
};

// Script function -> comparable delegate (for attach/detach by the same function).
template <class... A>
struct Stack<engine::Delegate<A...>> {
  static engine::Delegate<A...> Get(lua_State* L, int idx) {
    LuaFunction fn = Stack<LuaFunction>::Get(L, idx);
    if (!fn) return {};
    return fn.ToDelegate<A...>();
  }
  static bool Is(lua_State* L, int idx) { return Stack<LuaFunction>::Is(L, idx); }
};

}  // namespace engine::lua
