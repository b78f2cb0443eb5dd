#include "engine/lua/class_builder.h"

#include <cassert>
#include <cstring>

#include "engine/lua/registry_keys.h"

namespace engine::lua::detail {
namespace {

using registry::kBaseRecord;
using registry::kDerived;
using registry::kHasGetters;
using registry::kIndexFn;
using registry::kClass;
using registry::kGetters;
using registry::kMeta;
using registry::kMethods;
using registry::kSetters;
using registry::kStaticGetters;
using registry::kStaticSetters;

// Instance access runs through small Lua functions rather than C ones, so that LuaJIT compiles
// the member look-up into the caller's trace (a C metamethod would break it on every call).
// Reads: methods (with the base chain), then property getters; unknown keys read nil.
// Writes: property setters; anything else is an error raised at the script's line.
constexpr const char* kAccessorChunk = R"(
  local methods, getters, setters, writeError = ...
  local function index(self, key)
    local m = methods[key]
    if m ~= nil then return m end
    local g = getters[key]
    if g ~= nil then return g(self) end
    return nil
  end
  local function newindex(self, key, value)
    local s = setters[key]
    if s ~= nil then return s(self, value) end
    error(writeError(key), 2)
  end
  return index, newindex)";

// A key as error messages show it: the string itself, or its type's name.
const char* KeyName(lua_State* L, int idx) {
  return lua_type(L, idx) == LUA_TSTRING ? lua_tostring(L, idx) : luaL_typename(L, idx);
}

const ClassInfo* InfoAt(lua_State* L, int upvalue) {
  return static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(upvalue)));
}

// Pushes the class record's `slot` table and its entry for the key at `key`; true when the
// entry is not nil. The record is upvalue 1 of the running function.
bool LookUp(lua_State* L, int slot, int key) {
  lua_rawgeti(L, lua_upvalueindex(1), slot);
  lua_pushvalue(L, key);
  lua_gettable(L, -2);
  return !lua_isnil(L, -1);
}

// The message for a write that no setter takes. Upvalues: getters, ClassInfo.
int WriteError(lua_State* L) {
  lua_settop(L, 1);
  lua_pushvalue(L, 1);
  lua_gettable(L, lua_upvalueindex(1));
  const bool readOnly = !lua_isnil(L, -1);
  const char* className = InfoAt(L, 2)->name.c_str();
  if (readOnly) {
    lua_pushfstring(L, "property '%s' of %s is read-only", KeyName(L, 1), className);
  } else {
    lua_pushfstring(L, "%s has no property '%s' to set", className, KeyName(L, 1));
  }
  return 1;
}

// Class table reads (raw statics were found before this runs): static getters, the base
// class's statics, then instance methods (Class.Method(obj, ...)). Upvalue: the class record.
int ClassIndex(lua_State* L) {
  lua_settop(L, 2);
  if (LookUp(L, kStaticGetters, 2)) {
    lua_call(L, 0, 1);
    return 1;
  }
  lua_settop(L, 2);
  lua_rawgeti(L, lua_upvalueindex(1), kBaseRecord);
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, kClass);
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    if (!lua_isnil(L, -1)) return 1;
  }
  lua_settop(L, 2);
  LookUp(L, kMethods, 2);
  return 1;
}

// Class table writes: static setters; a read-only static is an error; other keys are stored.
// Upvalues: the class record, ClassInfo.
int ClassNewIndex(lua_State* L) {
  lua_settop(L, 3);
  if (LookUp(L, kStaticSetters, 2)) {
    lua_pushvalue(L, 3);
    lua_call(L, 1, 0);
    return 0;
  }
  lua_settop(L, 3);
  if (LookUp(L, kStaticGetters, 2)) {
    return luaL_error(L, "static property '%s' of %s is read-only", KeyName(L, 2), InfoAt(L, 2)->name.c_str());
  }
  lua_settop(L, 3);
  lua_rawset(L, 1);
  return 0;
}

// Pushes the record of the class, creating its tables in this state on first use.
void PushRecord(lua_State* L, ClassInfo* info) {
  lua_pushlightuserdata(L, info);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);

  lua_createtable(L, 8, 0);
  const int record = lua_gettop(L);
  for (int slot : {kMethods, kGetters, kSetters, kStaticGetters, kStaticSetters, kDerived}) {
    lua_newtable(L);
    lua_rawseti(L, record, slot);
  }

  // Metatable of the boxes.
  lua_createtable(L, 0, 6);
  const int meta = lua_gettop(L);
  [[maybe_unused]] const int rc = luaL_loadbuffer(L, kAccessorChunk, std::strlen(kAccessorChunk), kBindingChunkName);
  assert(rc == 0 && "the accessor chunk compiles");
  lua_rawgeti(L, record, kMethods);
  lua_rawgeti(L, record, kGetters);
  lua_rawgeti(L, record, kSetters);
  lua_rawgeti(L, record, kGetters);
  lua_pushlightuserdata(L, info);
  lua_pushcclosure(L, WriteError, 2);
  lua_call(L, 4, 2);
  lua_setfield(L, meta, "__newindex");
  lua_rawseti(L, record, kIndexFn);
  // Until the class has properties, methods are looked up straight in their table, which keeps
  // a method call as cheap as a hand-written binding's.
  lua_rawgeti(L, record, kMethods);
  lua_setfield(L, meta, "__index");
  // Shared C functions: __eq only runs when both sides have the same handler.
  lua_pushcfunction(L, BoxGc);
  lua_setfield(L, meta, "__gc");
  lua_pushcfunction(L, BoxEq);
  lua_setfield(L, meta, "__eq");
  lua_pushcfunction(L, BoxToString);
  lua_setfield(L, meta, "__tostring");
  lua_pushliteral(L, "protected");
  lua_setfield(L, meta, "__metatable");
  lua_rawseti(L, record, kMeta);

  // The class table and its metatable.
  lua_newtable(L);
  const int cls = lua_gettop(L);
  lua_createtable(L, 0, 2);
  lua_pushvalue(L, record);
  lua_pushcclosure(L, ClassIndex, 1);
  lua_setfield(L, -2, "__index");
  lua_pushvalue(L, record);
  lua_pushlightuserdata(L, info);
  lua_pushcclosure(L, ClassNewIndex, 2);
  lua_setfield(L, -2, "__newindex");
  lua_setmetatable(L, cls);
  lua_rawseti(L, record, kClass);

  lua_pushlightuserdata(L, info);
  lua_pushvalue(L, record);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// Switches the boxes of the class at `record` (and of its derived classes) to the accessor
// __index function, which also finds property getters.
void UsePropertyIndex(lua_State* L, int record) {
  lua_rawgeti(L, record, kHasGetters);
  const bool already = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  if (already) return;
  lua_pushboolean(L, 1);
  lua_rawseti(L, record, kHasGetters);
  lua_rawgeti(L, record, kMeta);
  lua_rawgeti(L, record, kIndexFn);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
  lua_rawgeti(L, record, kDerived);
  const int derived = lua_gettop(L);
  const int n = static_cast<int>(lua_objlen(L, derived));
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, derived, i);
    UsePropertyIndex(L, lua_gettop(L));
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

// Makes `table` fall back to `fallback` (both on the stack, absolute indices).
void Chain(lua_State* L, int table, int fallback) {
  lua_createtable(L, 0, 1);
  lua_pushvalue(L, fallback);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, table);
}

int SlotOf(Slot slot) {
  switch (slot) {
    case Slot::Method: return kMethods;
    case Slot::Static: return kClass;
    case Slot::Getter: return kGetters;
    case Slot::Setter: return kSetters;
    case Slot::StaticGetter: return kStaticGetters;
    case Slot::StaticSetter: return kStaticSetters;
  }
  return kMethods;
}

}  // namespace

void OpenClass(lua_State* L, ClassInfo* info, const std::string& scriptName) {
  StackGuard guard(L);
  info->name = scriptName;
  PushRecord(L, info);
  const int record = lua_gettop(L);

  // Bind the dotted name: every part but the last is a (created if missing) table.
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = scriptName.find('.', start);
    const std::string part = scriptName.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (dot == std::string::npos) {
      lua_pushstring(L, part.c_str());
      lua_rawgeti(L, record, kClass);
      lua_rawset(L, -3);
      break;
    }
    lua_getfield(L, -1, part.c_str());
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushstring(L, part.c_str());
      lua_pushvalue(L, -2);
      lua_rawset(L, -4);
    } else if (!lua_istable(L, -1)) {
      lua_settop(L, record - 1);
      throw engine::ScriptError("cannot register " + scriptName + ": '" + part + "' is not a table");
    }
    lua_remove(L, -2);
    start = dot + 1;
  }
  lua_settop(L, record - 1);
}

void SetBase(lua_State* L, ClassInfo* info, const ClassInfo* base, void* (*toBase)(void*)) {
  StackGuard guard(L);
  assert((info->base == nullptr || info->base == base) && "one base class per class");
  info->base = base;
  info->toBase = toBase;
  PushRecord(L, info);
  const int record = lua_gettop(L);
  PushRecord(L, const_cast<ClassInfo*>(base));
  const int baseRecord = lua_gettop(L);
  for (int slot : {kMethods, kGetters, kSetters, kStaticGetters, kStaticSetters}) {
    lua_rawgeti(L, record, slot);
    lua_rawgeti(L, baseRecord, slot);
    Chain(L, lua_gettop(L) - 1, lua_gettop(L));
    lua_pop(L, 2);
  }
  lua_pushvalue(L, baseRecord);
  lua_rawseti(L, record, kBaseRecord);
  lua_rawgeti(L, baseRecord, kDerived);
  lua_pushvalue(L, record);
  lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
  lua_pop(L, 1);
  lua_rawgeti(L, baseRecord, kHasGetters);
  const bool baseHasGetters = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  if (baseHasGetters) UsePropertyIndex(L, record);
  lua_settop(L, record - 1);
}

void AddFunction(lua_State* L, const ClassInfo* info, Slot slot, const char* name, std::unique_ptr<Invoker> inv) {
  StackGuard guard(L);
  PushRecord(L, const_cast<ClassInfo*>(info));
  if (slot == Slot::Getter) UsePropertyIndex(L, lua_gettop(L));
  lua_rawgeti(L, -1, SlotOf(slot));
  const int table = lua_gettop(L);
  // Raw: a derived class's name hides the base's overloads, as in C++.
  lua_pushstring(L, name);
  lua_rawget(L, table);
  if (OverloadSet* set = ToOverloadSet(L, -1)) {
    set->Add(std::move(inv));
    // More than one overload now: the set's closure becomes the dispatching one.
    lua_getupvalue(L, -1, 1);
    lua_pushcclosure(L, Trampoline, 1);
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, table);
  } else {
    const lua_CFunction direct = inv->Direct();
    OverloadSet* created = PushOverloadSet(L, info->name + "." + name, direct);
    created->Add(std::move(inv));
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, table);
  }
  lua_settop(L, table - 2);
}

void SetStaticValue(lua_State* L, const ClassInfo* info, const char* name) {
  PushRecord(L, const_cast<ClassInfo*>(info));
  lua_rawgeti(L, -1, kClass);
  lua_pushstring(L, name);
  lua_pushvalue(L, -4);
  lua_rawset(L, -3);
  lua_pop(L, 3);
}

}  // namespace engine::lua::detail
