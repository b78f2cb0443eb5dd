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
};

}  // namespace engine::lua::registry

namespace engine::lua::detail {
int BoxGc(lua_State* L);
int BoxEq(lua_State* L);
int BoxToString(lua_State* L);
}  // namespace engine::lua::detail
