#pragma once
// Registry keys and class-record slots shared by the binding layer's sources (internal).

#include <lua.hpp>

namespace engine::lua::registry {

enum Key : int { kCore, kState, kBoxCache, kOverloadMeta, kKeyCount };
// A light userdata key unique to the binding layer.
void* KeyOf(Key key);

// Slots of a class record (registry[&ClassInfo] = record).
enum Slot : int {
  kMeta = 1,        // metatable of the class's boxes
  kMethods = 2,     // instance methods, chained to the base's
  kGetters = 3,     // property getters, chained
  kSetters = 4,     // property setters, chained
  kClass = 5,       // the class table scripts see
  kStaticGetters = 6,
  kStaticSetters = 7,
  kBaseRecord = 8,  // the base class's record, when declared
  kIndexFn = 9,     // the accessor __index function (used once the class has properties)
  kDerived = 10,    // records of the classes declared derived from this one
  kHasGetters = 11, // true once this class or a base has property getters
};

}  // namespace engine::lua::registry

namespace engine::lua::detail {
// Chunk name of the binding layer's own Lua helpers; error positions skip its frames.
inline constexpr const char* kBindingChunkName = "=(binding)";

int BoxGc(lua_State* L);
int BoxEq(lua_State* L);
int BoxToString(lua_State* L);
}  // namespace engine::lua::detail
