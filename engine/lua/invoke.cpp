/*
 * Runs bound C++ functions called from scripts and turns their exceptions into Lua errors.
 * Trampoline reads the overload set from the closure's first upvalue, Dispatch picks an invoker
 * and calls it inside a try block, and a failure comes back as -1 with its message on the stack
 * for Trampoline to raise. Each set lives in a userdata owned by Lua, and one shared metatable per
 * state both destroys the sets and lets ToOverloadSet recognise them.
 */
#include "engine/lua/invoke.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/lua/registry_keys.h"

namespace engine::lua {

namespace {
const char* TypeNameAt(lua_State* L, int idx) {
  if (Box* box = ToBox(L, idx)) return box->cls->name.c_str();
  return lua_typename(L, lua_type(L, idx));
}

// Lua frees the userdata block itself, so only the destructor runs here, releasing the name and
// the invokers.
int OverloadGc(lua_State* L) {
  static_cast<OverloadSet*>(lua_touserdata(L, 1))->~OverloadSet();
  return 0;
}
}  // namespace

void ThrowTypeError(lua_State* L, int idx, const char* expected) {
  const char* got = lua_type(L, idx) == LUA_TNONE ? "no value" : TypeNameAt(L, idx);
  throw engine::ScriptError(std::string(expected) + " expected, got " + got);
}

// Pushes "chunk:line:" of the nearest script caller. Property access reaches the C++ call
// through the binding's own accessor functions, whose frames are skipped, as are C frames.
static void PushWhere(lua_State* L) {
  lua_Debug ar;
  // Level 0 is the running C function, so the search starts at its caller and gives up after level
  // 4.
  for (int level = 1; level <= 4 && lua_getstack(L, level, &ar) != 0; ++level) {
    lua_getinfo(L, "Sl", &ar);
    if (ar.currentline > 0 && std::strcmp(ar.source, detail::kBindingChunkName) != 0) {
      lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
      return;
    }
  }
  // An empty prefix keeps the two values that PushCallError concatenates.
  lua_pushliteral(L, "");
}

Invoker* OverloadSet::Choose(lua_State* L) const {
  const int n = lua_gettop(L);
  for (const auto& inv : invokers_) {
    // Arity counts self and must match exactly: with overloads of arity 2 and 3, obj:Method(a, b)
    // has n = 3 and passes over the first.
    if (inv->Arity() == n && inv->Matches(L)) return inv.get();
  }
  std::string types;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) types += ", ";
    types += TypeNameAt(L, i);
  }
  throw engine::ScriptError("no overload of '" + name_ + "' takes (" + types + ")");
}

#ifndef NDEBUG
// The stack-balance assertion of every bound function.
void detail::CheckBalance(lua_State* L, const std::string& name, int args, int results) {
  const int top = lua_gettop(L);
  // The arguments must still be below the results: two arguments and one result need a top of 3.
  if (top == args + results) return;
  std::fprintf(stderr, "[lua] '%s' left the Lua stack unbalanced: %d arguments + %d results expected, %d values\n",
               name.c_str(), args, results, top);
  std::abort();
}
#endif

int OverloadSet::Dispatch(lua_State* L) noexcept {
  try {
    // A lone invoker skips Choose, so its argument count is not compared here; bad arguments
    // surface when Call converts them.
    Invoker* inv = invokers_.size() == 1 ? invokers_.front().get() : Choose(L);
#ifndef NDEBUG
    const int args = lua_gettop(L);
    const int results = inv->Call(L, name_.c_str());
    detail::CheckBalance(L, name_, args, results);
    return results;
#else
    return inv->Call(L, name_.c_str());
#endif
  } catch (const std::exception& e) {
    // The text belongs to the exception, so it is copied into Lua before the handler ends.
    detail::PushCallError(L, e.what());
  } catch (...) {
    detail::PushCallError(L, "unknown C++ exception");
  }
  return -1;
}

void detail::PushCallError(lua_State* L, const char* what) noexcept {
  PushWhere(L);
  lua_pushstring(L, what);
  lua_concat(L, 2);
}

int Trampoline(lua_State* L) {
  auto* set = static_cast<OverloadSet*>(lua_touserdata(L, lua_upvalueindex(1)));
  // Every C++ frame of the call has unwound by now; raising here skips no destructor.
  const int n = set->Dispatch(L);
  if (n < 0) return lua_error(L);
  return n;
}

OverloadSet* PushOverloadSet(lua_State* L, std::string name, lua_CFunction fn) {
  void* mem = lua_newuserdata(L, sizeof(OverloadSet));
  auto* set = new (mem) OverloadSet(std::move(name));
  lua_pushlightuserdata(L, registry::KeyOf(registry::kOverloadMeta));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, OverloadGc);
    lua_setfield(L, -2, "__gc");
    lua_pushlightuserdata(L, registry::KeyOf(registry::kOverloadMeta));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  lua_setmetatable(L, -2);
  // The closure takes the userdata off the stack as its upvalue, which keeps the returned set
  // alive while the closure is reachable.
  lua_pushcclosure(L, fn != nullptr ? fn : Trampoline, 1);
  return set;
}

// Ours: a C closure whose first upvalue is a userdata with the overload sets' metatable.
OverloadSet* ToOverloadSet(lua_State* L, int idx) {
  // Nil is not a C function, so looking up an unregistered name yields null; a closure without
  // upvalues pushes nothing to pop.
  if (!lua_iscfunction(L, idx) || lua_getupvalue(L, idx, 1) == nullptr) return nullptr;
  OverloadSet* set = nullptr;
  if (lua_type(L, -1) == LUA_TUSERDATA && lua_getmetatable(L, -1) != 0) {
    lua_pushlightuserdata(L, registry::KeyOf(registry::kOverloadMeta));
    lua_rawget(L, LUA_REGISTRYINDEX);
    // Here -3 is the userdata, -2 its metatable and -1 the shared one; identity proves the cast is
    // valid.
    if (lua_rawequal(L, -1, -2) != 0) set = static_cast<OverloadSet*>(lua_touserdata(L, -3));
    lua_pop(L, 2);
  }
  lua_pop(L, 1);
  return set;
}

namespace detail {

// For methods argNo leaves self out: the value at stack index 2 is reported as argument #1.
void ThrowArgError(const char* name, int argNo, const char* reason) {
  throw engine::ScriptError("bad argument #" + std::to_string(argNo) + " to '" + name + "' (" + reason + ")");
}

void ThrowSelfError(const char* name, const char* reason) {
  throw engine::ScriptError(std::string("bad self to '") + name + "' (" + reason +
                            "; call instance methods with ':')");
}

void ThrowDestroyedSelf(const char* name, const char* reason) {
  throw DestroyedError(std::string(reason) + " (calling '" + name + "')");
}

}  // namespace detail
}  // namespace engine::lua
