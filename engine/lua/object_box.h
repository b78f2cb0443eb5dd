#pragma once
// How C++ objects live inside the script state: a userdata "box" that refers to the object
// (weakly for engine objects, so a destroyed object reads as destroyed instead of dangling),
// tagged with the registered class it was pushed as. One userdata per object per state: the
// same object pushed twice yields the same userdata, so == works in scripts.
//
// Ownership (docs/scripting.md, "Who owns what scripts hold"):
//   engine objects (T*, Handle<T>, std::shared_ptr<T>)  weak, destroyed-aware
//   std::weak_ptr<T>, or T* of a class that has enable_shared_from_this and is owned by a
//     shared_ptr                                        weak: reads as destroyed once freed
//   std::shared_ptr<T>                                  the script shares ownership, unless the
//                                                       class is registered HeldWeakly()
//   T* / T& of any other class                          a plain pointer: only for classes
//                                                       registered LivesForever(); for any
//                                                       other class the push is a script error

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

#include <lua.hpp>

#include "engine/core/object.h"
#include "engine/core/script_error.h"

namespace engine::lua {

// Process-wide description of a C++ class that scripts can see. The per-state part (metatable,
// member tables) lives in the state's registry under the address of this record.
struct ClassInfo {
  std::string name;                      // script name of the class ("FightManager", "ZEK.Application")
  std::type_index type;
  const ClassInfo* base = nullptr;       // single inheritance chain as declared with Base<B>()
  void* (*toBase)(void*) = nullptr;      // this class's pointer -> base's pointer
  bool isEngineObject = false;
  engine::Object* (*toObject)(void*) = nullptr;  // engine objects only
  void* (*fromObject)(engine::Object*) = nullptr;  // engine objects only (the object is of this class)
  // Declared by the registration (ClassBuilder): plain pointers to it may be pushed, the object
  // outlives every script state (singletons, managers).
  bool livesForever = false;
  // Declared by the registration: owned by C++ (a registry); a std::shared_ptr pushed to the
  // scripts is held weakly, so an object its owner dropped reads as destroyed.
  bool heldWeakly = false;

  explicit ClassInfo(std::type_index t) : type(t) {}
};

namespace detail {
void RegisterClassType(ClassInfo* info);
}  // namespace detail

namespace detail {
template <class T>
[[gnu::noinline]] ClassInfo* NewClassInfo() {
  auto* i = new ClassInfo(std::type_index(typeid(T)));  // lives for the process
  i->name = typeid(T).name();
  if constexpr (std::is_base_of_v<engine::Object, T>) {
    i->isEngineObject = true;
    i->toObject = [](void* p) -> engine::Object* { return static_cast<T*>(p); };
    i->fromObject = [](engine::Object* o) -> void* { return static_cast<T*>(o); };
  }
  RegisterClassType(i);
  return i;
}
}  // namespace detail

// The record of class T, created on first use (every bound call reads it: the creation is kept
// out of line so that the read inlines).
template <class T>
inline ClassInfo& ClassOf() {
  static ClassInfo* const info = detail::NewClassInfo<T>();
  return *info;
}

// The class record registered for a dynamic C++ type, or null.
const ClassInfo* FindClass(std::type_index type);

// Casts a pointer of class `from` to class `to` along the base chain; null when unrelated.
void* CastPointer(const ClassInfo* from, void* p, const ClassInfo* to);
bool IsSameOrDerived(const ClassInfo* cls, const ClassInfo* base);

struct Box {
  static constexpr std::uint32_t kMagic = 0x6f626a42;  // "Bjbo"
  enum class Mode : std::uint8_t {
    Raw,     // not owned, no liveness tracking (objects that outlive the state, e.g. singletons)
    Weak,    // held through a weak reference; reads as destroyed once freed (or engine-destroyed)
    Strong,  // the script shares ownership
  };

  std::uint32_t magic = kMagic;
  Mode mode = Mode::Raw;
  const ClassInfo* cls = nullptr;
  void* ptr = nullptr;                     // pointer as `cls`'s type
  engine::Object* object = nullptr;        // engine objects, for the destroyed check
  std::weak_ptr<void> weak;
  std::shared_ptr<void> strong;

  bool Alive() const {
    if (mode == Mode::Weak && weak.expired()) return false;
    return object == nullptr || !object->IsDestroyed();
  }
};

// The box at idx, or null when the value is not one of ours. Two API calls: lua_touserdata is
// null for every value but userdata, and lua_objlen is 0 for a light userdata.
inline Box* ToBox(lua_State* L, int idx) {
  auto* box = static_cast<Box*>(lua_touserdata(L, idx));
  if (box == nullptr || lua_objlen(L, idx) != sizeof(Box)) return nullptr;
  return box->magic == Box::kMagic ? box : nullptr;
}

// The message scripts get when they use a destroyed object.
std::string DestroyedMessage(const ClassInfo* cls);

// Thrown when a script uses an object that has been destroyed.
class DestroyedError : public engine::ScriptError {
public:
  using engine::ScriptError::ScriptError;
};

// Pushes a box (or the cached one for the same object). `cls` must be registered in this state;
// engine objects are pushed as their most derived registered class. Throws ScriptError when no
// class is registered, and for a Raw box of a class that is not an engine object and not
// registered LivesForever(). A Strong push of a HeldWeakly() class is made Weak. Pushes nil for
// a null pointer.
void PushBox(lua_State* L, const ClassInfo* cls, void* ptr, Box::Mode mode, std::weak_ptr<void> weak,
             std::shared_ptr<void> strong);

namespace detail {
void* CheckBoxSlow(lua_State* L, int idx, const ClassInfo* want, bool allowNil);
}  // namespace detail

// Pointer of class `want` from the value at idx. Nil gives null when allowNil, else throws.
// Throws ScriptError for a wrong type or a destroyed object. A live box of exactly that class is
// answered inline.
inline void* CheckBox(lua_State* L, int idx, const ClassInfo* want, bool allowNil) {
  Box* box = ToBox(L, idx);
  if (box != nullptr && box->cls == want && box->Alive()) return box->ptr;
  return detail::CheckBoxSlow(L, idx, want, allowNil);
}

// True when the class has its tables in this state.
bool IsRegistered(lua_State* L, const ClassInfo* cls);

template <class T>
void PushObject(lua_State* L, T* p) {
  using U = std::remove_cv_t<T>;
  U* q = const_cast<U*>(p);
  if (q == nullptr) {
    lua_pushnil(L);
    return;
  }
  if constexpr (std::is_base_of_v<engine::Object, U>) {
    std::weak_ptr<engine::Object> w = static_cast<engine::Object*>(q)->weak_from_this();
    const Box::Mode mode = w.expired() ? Box::Mode::Raw : Box::Mode::Weak;  // before w is moved
    PushBox(L, &ClassOf<U>(), q, mode, std::move(w), nullptr);
  } else if constexpr (requires { q->weak_from_this(); }) {
    auto w = q->weak_from_this();
    const Box::Mode mode = w.expired() ? Box::Mode::Raw : Box::Mode::Weak;
    PushBox(L, &ClassOf<U>(), q, mode, std::move(w), nullptr);
  } else {
    PushBox(L, &ClassOf<U>(), q, Box::Mode::Raw, {}, nullptr);
  }
}

template <class T>
void PushObject(lua_State* L, const std::shared_ptr<T>& p) {
  using U = std::remove_cv_t<T>;
  U* q = const_cast<U*>(p.get());
  if (q == nullptr) {
    lua_pushnil(L);
    return;
  }
  if constexpr (std::is_base_of_v<engine::Object, U>) {
    // Engine objects belong to the engine; scripts only refer to them.
    PushBox(L, &ClassOf<U>(), q, Box::Mode::Weak, std::weak_ptr<void>(p), nullptr);
  } else {
    PushBox(L, &ClassOf<U>(), q, Box::Mode::Strong, {}, std::const_pointer_cast<U>(p));
  }
}

// A reference that keeps no ownership: the box reads as destroyed once the owners let go.
template <class T>
void PushObject(lua_State* L, const std::weak_ptr<T>& w) {
  using U = std::remove_cv_t<T>;
  const std::shared_ptr<U> p = std::const_pointer_cast<U>(w.lock());
  if constexpr (std::is_base_of_v<engine::Object, U>) {
    PushObject(L, p);  // held weakly anyway
  } else {
    if (!p) {
      lua_pushnil(L);
      return;
    }
    PushBox(L, &ClassOf<U>(), p.get(), Box::Mode::Weak, std::weak_ptr<void>(p), nullptr);
  }
}

template <class T>
void PushObject(lua_State* L, const engine::Handle<T>& h) {
  auto p = h.lock();
  if (!p) {
    lua_pushnil(L);
    return;
  }
  PushObject(L, p);
}

template <class T>
T* CheckObject(lua_State* L, int idx, bool allowNil) {
  return static_cast<T*>(CheckBox(L, idx, &ClassOf<std::remove_cv_t<T>>(), allowNil));
}

}  // namespace engine::lua
