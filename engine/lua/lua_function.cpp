/*
 * Keeps script functions reachable from C++ through registry references and turns errors of
 * protected calls into LuaException. Handles share a StateCore with their state; once its L is
 * null they leave the registry alone, so a handle may outlive the state. MakeHandler has to run
 * first: protected calls use its handler, which leaves the traceback in the core for
 * ThrowCallError, and HideCallThread needs its thread.
 */
#include "engine/lua/lua_function.h"

#include "engine/core/log.h"
#include "engine/lua/registry_keys.h"

namespace engine::lua {
namespace detail {
namespace {

// Runs no metamethods, so an error raised with a table reads "(error object is a table value)".
std::string ErrorText(lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TSTRING:
    case LUA_TNUMBER: {
      std::size_t len = 0;
      const char* s = lua_tolstring(L, idx, &len);
      return std::string(s, len);
    }
    case LUA_TNIL: return "nil";
    default: return std::string("(error object is a ") + luaL_typename(L, idx) + " value)";
  }
}

// Message handler of every protected call: keeps the traceback beside the message.
int TracebackHandler(lua_State* L) {
  auto* core = static_cast<StateCore*>(lua_touserdata(L, lua_upvalueindex(1)));
  // Level 1 leaves this handler itself out of the trace.
  luaL_traceback(L, L, nullptr, 1);
  std::size_t len = 0;
  const char* tb = lua_tolstring(L, -1, &len);
  try {
    core->lastTraceback.assign(tb, len);
  } catch (...) {
    // Out of memory: the message alone still goes out.
  }
  // Drops the traceback string so the original error value, whatever its type, is what the
  // protected call returns.
  lua_settop(L, 1);
  return 1;
}

// coroutine.running on the call thread gives the main thread's answer. Upvalues: the
// library's function, the call thread, the number of answers, the answers.
int Running(lua_State* L) {
  if (lua_tothread(L, lua_upvalueindex(2)) == L) {
    const int answers = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    for (int i = 0; i < answers; ++i) lua_pushvalue(L, lua_upvalueindex(4 + i));
    return answers;
  }
  lua_settop(L, 0);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L);
}

}  // namespace

std::shared_ptr<StateCore> CoreOf(lua_State* L) {
  lua_pushlightuserdata(L, registry::KeyOf(registry::kCore));
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* core = static_cast<StateCore*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  // The registry holds a bare pointer; shared_from_this joins the existing ownership instead of
  // starting a second count.
  return core != nullptr ? core->shared_from_this() : nullptr;
}

void MakeHandler(StateCore& core) {
  lua_State* L = core.L;
  lua_pushlightuserdata(L, &core);
  lua_pushcclosure(L, TracebackHandler, 1);
  core.tracebackRef = luaL_ref(L, LUA_REGISTRYINDEX);
  core.callThread = lua_newthread(L);
  // This reference keeps the thread from being collected; core.callThread alone would not.
  core.callThreadRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_rawgeti(core.callThread, LUA_REGISTRYINDEX, core.tracebackRef);
}

void HideCallThread(StateCore& core) {
  lua_State* L = core.L;
  const int top = lua_gettop(L);
  lua_getglobal(L, "coroutine");
  if (!lua_istable(L, -1)) {
    lua_settop(L, top);
    return;
  }
  const int co = lua_gettop(L);
  lua_getfield(L, co, "running");
  lua_rawgeti(L, LUA_REGISTRYINDEX, core.callThreadRef);
  lua_pushvalue(L, co + 1);
  lua_call(L, 0, LUA_MULTRET);
  if (lua_gettop(L) > co + 4) lua_settop(L, co + 4);
  // With co at 1, the function is at 2, the thread at 3 and two answers at 4 and 5, so 5 - 3 = 2.
  // Inserting the count at 4 gives the upvalue order Running reads.
  const int answers = lua_gettop(L) - (co + 2);
  lua_pushinteger(L, answers);
  lua_insert(L, co + 3);
  lua_pushcclosure(L, Running, 3 + answers);
  lua_setfield(L, co, "running");
  lua_settop(L, top);
}

void ThrowCallError(StateCore& core, lua_State* L, int status, int below) {
  // Copied before the pop, after which the Lua string may be collected.
  std::string message = ErrorText(L, -1);
  lua_pop(L, 1 + below);
  // Only a run-time error went through the handler; a memory error or a failing handler
  // leaves no traceback of this call.
  std::string traceback;
  if (status == LUA_ERRRUN) traceback = std::move(core.lastTraceback);
  // Cleared on every failure, so a later error cannot report this trace.
  core.lastTraceback.clear();
  throw LuaException(std::move(message), std::move(traceback));
}

void ProtectedCall(StateCore& core, int nargs, int nresults) {
  lua_State* L = core.L;
  const int fnIndex = lua_gettop(L) - nargs;
  lua_rawgeti(L, LUA_REGISTRYINDEX, core.tracebackRef);
  // With two arguments and a top of 7, fnIndex is 5: the handler goes to 5 and the function moves
  // up to 6. Afterwards the results sit above the handler, which is removed from 5.
  lua_insert(L, fnIndex);
  const int status = lua_pcall(L, nargs, nresults, fnIndex);
  if (status != 0) ThrowCallError(core, L, status, 1);
  lua_remove(L, fnIndex);
}

void ThrowEmptyCall() { throw engine::ScriptError("attempt to call an empty script function"); }

void LogDeadCall() {
  engine::Debug::LogError("[LuaFunction] call of a script function after its script state was disposed");
}

}  // namespace detail

LuaFunction::LuaFunction(lua_State* L, int idx) {
  if (lua_isnoneornil(L, idx)) return;
  core_ = detail::CoreOf(L);
  if (!core_) throw engine::ScriptError("script function of a state the binding layer does not manage");
  lua_pushvalue(L, idx);
  ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
}

LuaFunction::~LuaFunction() { Dispose(); }

LuaFunction::LuaFunction(const LuaFunction& other) : core_(other.core_) {
  // Each copy takes its own registry slot, so disposing one handle leaves the other usable.
  if (other.IsValid()) {
    other.Push(core_->L);
    ref_ = luaL_ref(core_->L, LUA_REGISTRYINDEX);
  } else {
    ref_ = other.ref_;  // dead: nothing to reference, identity kept for ==
  }
}

LuaFunction& LuaFunction::operator=(const LuaFunction& other) {
  if (this != &other) {
    // Copying first leaves this handle unchanged if the copy throws.
    LuaFunction copy(other);
    *this = std::move(copy);
  }
  return *this;
}

LuaFunction::LuaFunction(LuaFunction&& other) noexcept
    : core_(std::move(other.core_)), ref_(std::exchange(other.ref_, LUA_NOREF)) {}

LuaFunction& LuaFunction::operator=(LuaFunction&& other) noexcept {
  if (this != &other) {
    Dispose();
    core_ = std::move(other.core_);
    // Emptying the source keeps its destructor from releasing the slot now held here.
    ref_ = std::exchange(other.ref_, LUA_NOREF);
  }
  return *this;
}

void LuaFunction::Dispose() {
  // A dead state is never touched.
  if (ref_ != LUA_NOREF && core_ && core_->L != nullptr) luaL_unref(core_->L, LUA_REGISTRYINDEX, ref_);
  // Makes a second Dispose do nothing.
  ref_ = LUA_NOREF;
  core_.reset();
}

void LuaFunction::Push(lua_State* L) const {
  if (IsValid()) {
    // L must belong to the handle's own state, since ref_ has no meaning in another registry.
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
  } else {
    lua_pushnil(L);
  }
}

bool operator==(const LuaFunction& a, const LuaFunction& b) {
  if (a.ref_ == LUA_NOREF || b.ref_ == LUA_NOREF) return a.ref_ == b.ref_;
  if (a.core_ != b.core_) return false;
  // Without a registry only slot numbers can be compared, so a dead handle still equals copies
  // made after the state went.
  if (!a.IsValid()) return a.ref_ == b.ref_;
  lua_State* L = a.core_->L;
  a.Push(L);
  b.Push(L);
  // Two slots can hold the same function, so the values are compared, not the slot numbers.
  const bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

}  // namespace engine::lua
