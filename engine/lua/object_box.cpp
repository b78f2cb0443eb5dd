/*
 * Wraps C++ pointers as script userdata and unwraps them again. PushBox settles the class and
 * ownership mode, then reuses the userdata cached for that object or builds a new one;
 * CheckBoxSlow goes the other way and throws for dead or unrelated boxes. Both adjust pointers by
 * walking the base chain of ClassInfo records, which a process-wide map finds by C++ type. A class
 * needs its record table in the state's registry before its objects can be pushed.
 */
#include "engine/lua/object_box.h"

#include <cstdio>
#include <new>
#include <unordered_map>

#include "engine/lua/registry_keys.h"
#include "engine/lua/stack.h"

namespace engine::lua {
namespace {

std::unordered_map<std::type_index, ClassInfo*>& TypeMap() {
  // Never deleted, so look-ups still work while static objects are being destroyed.
  static auto* map = new std::unordered_map<std::type_index, ClassInfo*>();
  return *map;
}

// Walks to the top of the declared chain, so that two boxes of the same object pushed as
// different classes compare equal.
std::pair<const ClassInfo*, void*> Root(const ClassInfo* cls, void* p) {
  while (cls->base != nullptr) {
    p = cls->toBase(p);
    cls = cls->base;
  }
  return {cls, p};
}

}  // namespace

void detail::RegisterClassType(ClassInfo* info) { TypeMap()[info->type] = info; }

const ClassInfo* FindClass(std::type_index type) {
  auto it = TypeMap().find(type);
  return it == TypeMap().end() ? nullptr : it->second;
}

// Upcasts only: with C derived from B derived from A, C to A takes two toBase steps, while A to C
// runs off the top and gives null.
void* CastPointer(const ClassInfo* from, void* p, const ClassInfo* to) {
  while (from != to) {
    if (from->base == nullptr) return nullptr;
    p = from->toBase(p);
    from = from->base;
  }
  return p;
}

bool IsSameOrDerived(const ClassInfo* cls, const ClassInfo* base) {
  for (; cls != nullptr; cls = cls->base) {
    if (cls == base) return true;
  }
  return false;
}

std::string DestroyedMessage(const ClassInfo* cls) {
  return "the object of type " + cls->name + " has been destroyed";
}

bool IsRegistered(lua_State* L, const ClassInfo* cls) {
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
  lua_rawget(L, LUA_REGISTRYINDEX);
  const bool found = lua_istable(L, -1);
  lua_pop(L, 1);
  return found;
}

void PushBox(lua_State* L, const ClassInfo* cls, void* ptr, Box::Mode mode, std::weak_ptr<void> weak,
             std::shared_ptr<void> strong) {
  if (ptr == nullptr) {
    lua_pushnil(L);
    return;
  }
  engine::Object* object = nullptr;
  if (cls->isEngineObject) {
    object = cls->toObject(ptr);
    // Scripts see an engine object as its most derived registered class.
    const ClassInfo* dyn = FindClass(std::type_index(typeid(*object)));
    // A record can exist in the process without being registered in this state; the declared class
    // is then kept.
    if (dyn != nullptr && dyn != cls && dyn->isEngineObject && IsSameOrDerived(dyn, cls) && IsRegistered(L, dyn)) {
      cls = dyn;
      ptr = dyn->fromObject(object);
    }
  }
  if (!IsRegistered(L, cls)) throw engine::ScriptError("class " + cls->name + " is not registered for the scripts");
  if (mode == Box::Mode::Raw && object == nullptr && !cls->livesForever) {
    throw engine::ScriptError("an object of class " + cls->name +
                              " cannot go to the scripts as a plain pointer, which could dangle: push a std::weak_ptr "
                              "or std::shared_ptr, or register the class LivesForever()");
  }
  if (mode == Box::Mode::Strong && cls->heldWeakly) {
    // The weak reference must be taken before strong is reset, or it would be empty and the box
    // would read as destroyed.
    weak = strong;
    strong.reset();
    mode = Box::Mode::Weak;
  }

  lua_pushlightuserdata(L, registry::KeyOf(registry::kBoxCache));
  lua_rawget(L, LUA_REGISTRYINDEX);
  const int cache = lua_gettop(L);
  // Ids are Lua numbers and addresses light userdata, so the two kinds of key cannot collide in
  // the one cache.
  if (object != nullptr) {
    lua_pushnumber(L, static_cast<lua_Number>(object->GetInstanceID()));
  } else {
    lua_pushlightuserdata(L, ptr);
  }
  const int key = lua_gettop(L);
  lua_pushvalue(L, key);
  lua_rawget(L, cache);
  // An address alone does not prove identity: a freed object's address may be reused, and a first
  // member shares its owner's address. A cached box of a base class is also passed over, since
  // scripts would miss the derived members.
  if (Box* box = ToBox(L, -1); box != nullptr && box->Alive() && IsSameOrDerived(box->cls, cls) &&
                               CastPointer(box->cls, box->ptr, cls) == ptr) {
    // Ownership is only ever raised: a later weak push leaves a strong box strong.
    if (mode == Box::Mode::Strong && box->mode != Box::Mode::Strong) {
      box->strong = std::move(strong);
      box->mode = Box::Mode::Strong;
    }
    lua_replace(L, cache);
    lua_settop(L, cache);
    return;
  }
  lua_pop(L, 1);

  void* mem = lua_newuserdata(L, sizeof(Box));
  auto* box = new (mem) Box();
  box->mode = mode;
  box->cls = cls;
  box->ptr = ptr;
  box->object = object;
  box->weak = std::move(weak);
  box->strong = std::move(strong);
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
  lua_rawget(L, LUA_REGISTRYINDEX);
  lua_rawgeti(L, -1, registry::kMeta);
  lua_setmetatable(L, -3);
  lua_pop(L, 1);
  lua_pushvalue(L, key);
  lua_pushvalue(L, -2);
  // Overwrites any dead or unsuitable entry found above.
  lua_rawset(L, cache);
  lua_replace(L, cache);
  lua_settop(L, cache);
}

void* detail::CheckBoxSlow(lua_State* L, int idx, const ClassInfo* want, bool allowNil) {
  Box* box = ToBox(L, idx);
  if (box == nullptr) {
    if (allowNil && lua_isnoneornil(L, idx)) return nullptr;
    ThrowTypeError(L, idx, want->name.c_str());
  }
  // Checked before the cast, so toBase is not run on a destroyed object.
  if (!box->Alive()) throw DestroyedError(DestroyedMessage(box->cls));
  if (box->cls == want) return box->ptr;
  void* p = CastPointer(box->cls, box->ptr, want);
  if (p == nullptr) throw engine::ScriptError(want->name + " expected, got " + box->cls->name);
  return p;
}

namespace detail {

int BoxGc(lua_State* L) {
  // Lua frees the memory itself; the destructor only releases the references held.
  if (Box* box = ToBox(L, 1)) box->~Box();
  return 0;
}

int BoxEq(lua_State* L) {
  Box* a = ToBox(L, 1);
  Box* b = ToBox(L, 2);
  bool same = false;
  if (a != nullptr && b != nullptr) {
    // An engine object never equals a plain one, because one side's object is null.
    if (a->object != nullptr || b->object != nullptr) {
      same = a->object == b->object;
    } else {
      same = Root(a->cls, a->ptr) == Root(b->cls, b->ptr);
    }
  }
  lua_pushboolean(L, same ? 1 : 0);
  return 1;
}

int BoxToString(lua_State* L) {
  Box* box = ToBox(L, 1);
  if (box == nullptr) {
    lua_pushstring(L, "?");
    return 1;
  }
  if (!box->Alive()) {
    lua_pushfstring(L, "%s (destroyed)", box->cls->name.c_str());
  } else if (box->object != nullptr) {
    lua_pushfstring(L, "%s (%s)", box->object->name().c_str(), box->cls->name.c_str());
  } else {
    lua_pushfstring(L, "%s: %p", box->cls->name.c_str(), box->ptr);
  }
  return 1;
}

}  // namespace detail

}  // namespace engine::lua
