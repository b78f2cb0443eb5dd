#pragma once
// Registration of a C++ class for the scripts, with argument conversion deduced from the C++
// signatures:
//
//   ClassBuilder<FightManager>(state, "FightManager")
//       .Static("GetInstance", &FightManager::GetInstance)
//       .Method("CreateFightBullet", &FightManager::CreateFightBullet)
//       .Method<&FightManager::Step>("Step")                             // call compiled in
//       .Property("isDone", &FightManager::isDone)                       // field: get and set
//       .Property("count", &FightManager::Count)                         // getter only
//       .Property("speed", &FightManager::GetSpeed, &FightManager::SetSpeed)
//       .Commit();
//
// Scripts call instance methods with a colon (obj:Method(a)), statics with a dot
// (FightManager.GetInstance()), and read and write properties and static fields with a dot.
// A dotted class name ("ZEK.Application") lives in nested global tables. Several C++ functions
// under one name form overloads chosen at call time by argument count, then by argument types
// (first match in registration order). Base<B>() makes B's members (methods, properties,
// statics) visible through the derived class. Methods can be member function pointers or
// callables taking the object first (T&, const T& or T*). LivesForever() / HeldWeakly() declare
// who owns the objects (object_box.h); a class with neither is only reached through shared
// ownership or a std::weak_ptr.

#include <cassert>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <lua.hpp>

#include "engine/lua/invoke.h"
#include "engine/lua/lua_function.h"
#include "engine/lua/lua_state.h"
#include "engine/lua/object_box.h"
#include "engine/lua/stack.h"

namespace engine::lua {

namespace detail {
enum class Slot { Method, Static, Getter, Setter, StaticGetter, StaticSetter };
// Creates the class's tables in this state (or finds them) and binds the global name.
void OpenClass(lua_State* L, ClassInfo* info, const std::string& scriptName);
// Declares `base` as the base of `info`; its tables are created in this state if missing.
void SetBase(lua_State* L, ClassInfo* info, const ClassInfo* base, void* (*toBase)(void*));
// Adds an invoker under a name (joining an overload set already there for the same slot).
void AddFunction(lua_State* L, const ClassInfo* info, Slot slot, const char* name, std::unique_ptr<Invoker> inv);
// Pops the value on top into the class table under name.
void SetStaticValue(lua_State* L, const ClassInfo* info, const char* name);
}  // namespace detail

template <class T>
class ClassBuilder {
public:
  ClassBuilder(LuaState& state, const std::string& scriptName) : ClassBuilder(state.L(), scriptName) {}
  ClassBuilder(lua_State* L, const std::string& scriptName) : L_(L), info_(&ClassOf<T>()), top_(lua_gettop(L)) {
    detail::OpenClass(L_, info_, scriptName);
  }

  // The objects of the class outlive every script state (singletons, managers): plain pointers
  // and references to them may go to the scripts. Without this (or shared ownership, see
  // object_box.h) pushing a T* is a script error, as it could dangle.
  ClassBuilder& LivesForever() {
    static_assert(!std::is_base_of_v<engine::Object, T>, "engine objects are held by destroyed-aware handles");
    info_->livesForever = true;
    return *this;
  }

  // The objects belong to C++ (a registry): a std::shared_ptr<T> pushed to the scripts is held
  // weakly, so once the owner lets go the script's object reads as destroyed. Such a class has
  // no Constructor (nothing would own the new object).
  ClassBuilder& HeldWeakly() {
    static_assert(!std::is_base_of_v<engine::Object, T>, "engine objects are held weakly anyway");
    info_->heldWeakly = true;
    return *this;
  }

  template <class B>
  ClassBuilder& Base() {
    static_assert(std::is_base_of_v<B, T> && !std::is_same_v<B, T>, "Base<B>() needs a base class of T");
    detail::SetBase(L_, info_, &ClassOf<B>(), [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); });
    return *this;
  }

  // Instance method, called with a colon.
  template <class F>
  ClassBuilder& Method(const char* name, F f) {
    detail::AddFunction(L_, info_, detail::Slot::Method, name, detail::MakeMethodInvoker<T>(std::move(f)));
    return *this;
  }

  // The same with the member function as a template argument, Method<&T::Move>("Move"): the
  // call is compiled into the method's C function (the form for hot methods).
  template <auto M>
  ClassBuilder& Method(const char* name) {
    detail::AddFunction(L_, info_, detail::Slot::Method, name, detail::MakeFixedMethodInvoker<T, M>());
    return *this;
  }

  // Static function, called with a dot.
  template <class F>
  ClassBuilder& Static(const char* name, F f) {
    detail::AddFunction(L_, info_, detail::Slot::Static, name, detail::MakeStaticInvoker(std::move(f)));
    return *this;
  }

  // A data member (get and set), or a getter alone (read-only).
  template <class G>
  ClassBuilder& Property(const char* name, G get) {
    if constexpr (std::is_member_object_pointer_v<G>) {
      return Property(name, MemberGetter(get), MemberSetter(get));
    } else {
      detail::AddFunction(L_, info_, detail::Slot::Getter, name, detail::MakeMethodInvoker<T>(std::move(get)));
      return *this;
    }
  }

  template <class G, class S>
  ClassBuilder& Property(const char* name, G get, S set) {
    detail::AddFunction(L_, info_, detail::Slot::Getter, name, detail::MakeMethodInvoker<T>(std::move(get)));
    detail::AddFunction(L_, info_, detail::Slot::Setter, name, detail::MakeMethodInvoker<T>(std::move(set)));
    return *this;
  }

  // A static variable given by address (get and set), or a getter function (read-only).
  template <class G>
  ClassBuilder& StaticProperty(const char* name, G get) {
    if constexpr (std::is_pointer_v<G> && !std::is_function_v<std::remove_pointer_t<G>>) {
      return StaticProperty(
          name, [get]() -> decltype(auto) { return static_cast<const std::remove_pointer_t<G>&>(*get); },
          [get](std::remove_cv_t<std::remove_pointer_t<G>> v) { *get = std::move(v); });
    } else {
      detail::AddFunction(L_, info_, detail::Slot::StaticGetter, name, detail::MakeStaticInvoker(std::move(get)));
      return *this;
    }
  }

  template <class G, class S>
  ClassBuilder& StaticProperty(const char* name, G get, S set) {
    detail::AddFunction(L_, info_, detail::Slot::StaticGetter, name, detail::MakeStaticInvoker(std::move(get)));
    detail::AddFunction(L_, info_, detail::Slot::StaticSetter, name, detail::MakeStaticInvoker(std::move(set)));
    return *this;
  }

  // A constant stored in the class table once (scripts may read it with a dot).
  template <class V>
  ClassBuilder& StaticField(const char* name, V&& value) {
    engine::lua::Push(L_, std::forward<V>(value));
    detail::SetStaticValue(L_, info_, name);
    return *this;
  }

  // Class.New(args...) makes an object the script owns; several Constructor<> calls overload.
  template <class... A>
  ClassBuilder& Constructor() {
    static_assert(!std::is_base_of_v<engine::Object, T>, "engine objects are made by the engine");
    return Static("New", [](A... args) { return std::make_shared<T>(std::forward<A>(args)...); });
  }

  // Ends the registration (the tables are live from the first call on). In debug builds it
  // asserts that the registration left the Lua stack as it found it; every bound function's own
  // balance is asserted by the dispatcher at each call (invoke.h).
  void Commit() { assert(lua_gettop(L_) == top_ && "class registration left the Lua stack unbalanced"); }

private:
  // C is T or one of its bases (a field declared in a base reads as the base's member).
  template <class V, class C>
  static auto MemberGetter(V C::*m) {
    static_assert(std::is_base_of_v<C, T>, "field of an unrelated class");
    return [m](const T& self) -> const V& { return self.*m; };
  }
  template <class V, class C>
  static auto MemberSetter(V C::*m) {
    return [m](T& self, V value) { self.*m = std::move(value); };
  }

  lua_State* L_;
  ClassInfo* info_;
  [[maybe_unused]] int top_;
};

}  // namespace engine::lua
