#pragma once
// Conversions between C++ values and Lua values, deduced from C++ types.
//
// `Stack<T>` has three operations: `Push(L, value)`, `Get(L, idx)` (throws engine::ScriptError
// with a short reason such as "number expected, got string") and `Is(L, idx)` (a cheap type test
// used to choose between overloads). Conversions never raise Lua errors themselves, so no
// longjmp ever crosses C++ frames.
//
// Covered: bool, integers (a non-integral number for an integer is an error), enums, floats,
// std::string / std::string_view / const char* (bytes as they are), std::optional (nil), nullptr,
// std::vector (1-based tables), std::map / std::unordered_map (tables), records (structs with a
// RecordFields specialisation), and every other class type as a bound object, by value, pointer,
// reference, std::shared_ptr, std::weak_ptr or engine::Handle (ownership: see object_box.h).
// Script functions, std::function and engine::Delegate live in lua_function.h.

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "engine/core/object.h"
#include "engine/core/script_error.h"
#include "engine/lua/object_box.h"

namespace engine::lua {

// "number expected, got string"
[[noreturn]] void ThrowTypeError(lua_State* L, int idx, const char* expected);

// Absolute stack index (negative indices are relative to the top).
inline int AbsIndex(lua_State* L, int idx) {
  return (idx > 0 || idx <= LUA_REGISTRYINDEX) ? idx : lua_gettop(L) + idx + 1;
}

// Primary template: class types without a specialisation are bound objects. `Get` returns a
// reference (nil or a destroyed object is an error); pushing a value copies it into a box the
// script owns.
struct ObjectStackTag {};

template <class T, class Enable = void>
struct Stack : ObjectStackTag {
  static_assert(std::is_class_v<T>, "no Lua conversion for this type");
  static void Push(lua_State* L, const T& value) {
    if constexpr (std::is_copy_constructible_v<T>) {
      PushObject(L, std::make_shared<T>(value));
    } else {
      static_assert(std::is_copy_constructible_v<T>, "push by pointer, reference or shared_ptr");
    }
  }
  static T& Get(lua_State* L, int idx) { return *CheckObject<T>(L, idx, false); }
  static bool Is(lua_State* L, int idx) {
    Box* box = ToBox(L, idx);
    return box != nullptr && IsSameOrDerived(box->cls, &ClassOf<T>());
  }
};

template <class T>
inline constexpr bool kIsBoundClass = std::is_base_of_v<ObjectStackTag, Stack<T>>;

// Pointers to bound classes: nil <-> nullptr.
template <class T>
struct Stack<T*, std::enable_if_t<std::is_class_v<T>>> {
  static void Push(lua_State* L, T* p) { PushObject(L, p); }
  static T* Get(lua_State* L, int idx) { return CheckObject<std::remove_cv_t<T>>(L, idx, true); }
  static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || Stack<std::remove_cv_t<T>>::Is(L, idx); }
};

template <class T>
struct Stack<std::shared_ptr<T>> {
  static void Push(lua_State* L, const std::shared_ptr<T>& p) { PushObject(L, p); }
  static std::shared_ptr<T> Get(lua_State* L, int idx) {
    T* p = CheckObject<std::remove_cv_t<T>>(L, idx, true);
    if (p == nullptr) return nullptr;
    if constexpr (requires { p->weak_from_this(); }) {
      return std::static_pointer_cast<T>(p->weak_from_this().lock());
    } else {
      Box* box = ToBox(L, idx);
      if (box->mode == Box::Mode::Strong) return std::shared_ptr<T>(box->strong, p);
      if (box->mode == Box::Mode::Weak) {
        if (std::shared_ptr<void> owner = box->weak.lock()) return std::shared_ptr<T>(std::move(owner), p);
      }
      throw engine::ScriptError("object is not shared");
    }
  }
  static bool Is(lua_State* L, int idx) { return Stack<T*>::Is(L, idx); }
};

// A reference without ownership (see object_box.h). Taken from the scripts, an object that is
// gone reads as an empty reference, as a destroyed engine object reads as a null handle.
template <class T>
struct Stack<std::weak_ptr<T>> {
  static void Push(lua_State* L, const std::weak_ptr<T>& w) { PushObject(L, w); }
  static std::weak_ptr<T> Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return {};
    Box* box = ToBox(L, idx);
    if (box != nullptr && !box->Alive() && IsSameOrDerived(box->cls, &ClassOf<std::remove_cv_t<T>>())) return {};
    return Stack<std::shared_ptr<T>>::Get(L, idx);
  }
  static bool Is(lua_State* L, int idx) { return Stack<T*>::Is(L, idx); }
};

template <class T>
struct Stack<engine::Handle<T>> {
  static void Push(lua_State* L, const engine::Handle<T>& h) { PushObject(L, h); }
  // A destroyed object reads as a null handle (the caller decides what null means).
  static engine::Handle<T> Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return {};
    Box* box = ToBox(L, idx);
    if (box != nullptr && !box->Alive() && IsSameOrDerived(box->cls, &ClassOf<T>())) return {};
    return engine::Handle<T>::From(CheckObject<T>(L, idx, true));
  }
  static bool Is(lua_State* L, int idx) { return Stack<T*>::Is(L, idx); }
};

template <>
struct Stack<bool> {
  static void Push(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); }
  static bool Get(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TBOOLEAN) ThrowTypeError(L, idx, "boolean");
    return lua_toboolean(L, idx) != 0;
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TBOOLEAN; }
};

// Integers and enums. Lua numbers are doubles: a value with a fraction or out of range is an error.
template <class T>
struct Stack<T, std::enable_if_t<(std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>>> {
  using Int = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(static_cast<Int>(v))); }
  static T Get(lua_State* L, int idx) {
    // One API call on the hot path; a zero may also mean "not a number".
    const lua_Number n = lua_tonumber(L, idx);
    if (n == 0 && lua_type(L, idx) != LUA_TNUMBER) ThrowTypeError(L, idx, "number");
    if (!Fits(n)) throw engine::ScriptError("number has no integer representation");
    return static_cast<T>(static_cast<Int>(n));
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER && Fits(lua_tonumber(L, idx)); }
  static bool Fits(lua_Number n) {
    if (std::floor(n) != n) return false;  // also rejects NaN and infinities
    // The range ends are powers of two, so the comparisons are exact in double.
    constexpr lua_Number lo = static_cast<lua_Number>(std::numeric_limits<Int>::min());
    constexpr lua_Number hiExclusive = static_cast<lua_Number>(std::numeric_limits<Int>::max() / 2 + 1) * 2;
    return n >= lo && n < hiExclusive;
  }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static T Get(lua_State* L, int idx) {
    const lua_Number n = lua_tonumber(L, idx);
    if (n == 0 && lua_type(L, idx) != LUA_TNUMBER) ThrowTypeError(L, idx, "number");
    return static_cast<T>(n);
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER; }
};

// Texts: bytes as they are (UTF-8 from the scripts stays UTF-8). Numbers are accepted and
// converted the way Lua does; overload choice only takes strings.
template <>
struct Stack<std::string_view> {
  static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
  // Valid while the value stays on the stack (the length of a call).
  static std::string_view Get(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) ThrowTypeError(L, idx, "string");
    std::size_t len = 0;
    const char* s = lua_tolstring(L, idx, &len);
    return {s, len};
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
};

template <>
struct Stack<std::string> {
  static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
  static std::string Get(lua_State* L, int idx) { return std::string(Stack<std::string_view>::Get(L, idx)); }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
};

template <>
struct Stack<const char*> {
  static void Push(lua_State* L, const char* v) {
    if (v == nullptr) lua_pushnil(L);
    else lua_pushstring(L, v);
  }
  static const char* Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return nullptr;
    return Stack<std::string_view>::Get(L, idx).data();
  }
  static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || lua_type(L, idx) == LUA_TSTRING; }
};

template <std::size_t N>
struct Stack<char[N]> {
  static void Push(lua_State* L, const char* v) { lua_pushstring(L, v); }
};

template <>
struct Stack<std::nullptr_t> {
  static void Push(lua_State* L, std::nullptr_t) { lua_pushnil(L); }
  static std::nullptr_t Get(lua_State* L, int idx) {
    if (!lua_isnoneornil(L, idx)) ThrowTypeError(L, idx, "nil");
    return nullptr;
  }
  static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx); }
};

template <class T>
struct Stack<std::optional<T>> {
  static void Push(lua_State* L, const std::optional<T>& v) {
    if (v) Stack<T>::Push(L, *v);
    else lua_pushnil(L);
  }
  static std::optional<T> Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return std::nullopt;
    if constexpr (kIsBoundClass<T>) {
      return Stack<T>::Get(L, idx);  // a copy of the object
    } else {
      return Stack<T>::Get(L, idx);
    }
  }
  static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || Stack<T>::Is(L, idx); }
};

// Lists: 1-based tables with no holes (the length operator decides the size).
template <class T, class A>
struct Stack<std::vector<T, A>> {
  static void Push(lua_State* L, const std::vector<T, A>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    int i = 1;
    for (const auto& e : v) {
      Stack<T>::Push(L, e);
      lua_rawseti(L, -2, i++);
    }
  }
  static std::vector<T, A> Get(lua_State* L, int idx) {
    idx = AbsIndex(L, idx);
    if (!lua_istable(L, idx)) ThrowTypeError(L, idx, "table");
    std::vector<T, A> out;
    const int n = static_cast<int>(lua_objlen(L, idx));
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, i);
      try {
        out.push_back(Stack<T>::Get(L, -1));
      } catch (const engine::ScriptError& e) {
        lua_pop(L, 1);
        throw engine::ScriptError("list item " + std::to_string(i) + ": " + e.what());
      }
      lua_pop(L, 1);
    }
    return out;
  }
  static bool Is(lua_State* L, int idx) { return lua_istable(L, idx); }
};

namespace detail {
template <class M>
struct MapStack {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  static void Push(lua_State* L, const M& m) {
    lua_createtable(L, 0, static_cast<int>(m.size()));
    for (const auto& [k, v] : m) {
      Stack<K>::Push(L, k);
      Stack<V>::Push(L, v);
      lua_rawset(L, -3);
    }
  }
  static M Get(lua_State* L, int idx) {
    idx = AbsIndex(L, idx);
    if (!lua_istable(L, idx)) ThrowTypeError(L, idx, "table");
    M out;
    const int top = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, idx) != 0) {
      try {
        // Copy the key before converting: converting a number key in place would confuse lua_next.
        lua_pushvalue(L, -2);
        K key = Stack<K>::Get(L, -1);
        lua_pop(L, 1);
        out.insert_or_assign(std::move(key), Stack<V>::Get(L, -1));
      } catch (...) {
        lua_settop(L, top);
        throw;
      }
      lua_pop(L, 1);
    }
    return out;
  }
  static bool Is(lua_State* L, int idx) { return lua_istable(L, idx); }
};
}  // namespace detail

template <class K, class V, class C, class A>
struct Stack<std::map<K, V, C, A>> : detail::MapStack<std::map<K, V, C, A>> {};
template <class K, class V, class H, class E, class A>
struct Stack<std::unordered_map<K, V, H, E, A>> : detail::MapStack<std::unordered_map<K, V, H, E, A>> {};

// Records: structs mapped to tables by field name. Specialise RecordFields for the struct:
//
//   template <> struct engine::lua::RecordFields<HotVersion> {
//     static constexpr auto fields = std::make_tuple(engine::lua::Field("name", &HotVersion::name),
//                                                    engine::lua::Field("code", &HotVersion::code));
//   };
//
// Reading a table fills the named fields that are present and leaves the others at their
// defaults; keys without a matching field are ignored.
template <class T>
struct RecordFields;

template <class T, class V>
struct FieldDef {
  const char* name;
  V T::*member;
};
template <class T, class V>
constexpr FieldDef<T, V> Field(const char* name, V T::*member) {
  return {name, member};
}

template <class T>
concept Record = requires { RecordFields<T>::fields; };

template <Record T>
struct Stack<T> {
  static void Push(lua_State* L, const T& v) {
    constexpr std::size_t n = std::tuple_size_v<std::decay_t<decltype(RecordFields<T>::fields)>>;
    lua_createtable(L, 0, static_cast<int>(n));
    std::apply(
        [&](const auto&... f) {
          ((Stack<std::decay_t<decltype(v.*(f.member))>>::Push(L, v.*(f.member)), lua_setfield(L, -2, f.name)),
           ...);
        },
        RecordFields<T>::fields);
  }
  static T Get(lua_State* L, int idx) {
    idx = AbsIndex(L, idx);
    if (!lua_istable(L, idx)) ThrowTypeError(L, idx, "table");
    T out{};
    std::apply([&](const auto&... f) { (ReadField(L, idx, out, f), ...); }, RecordFields<T>::fields);
    return out;
  }
  static bool Is(lua_State* L, int idx) { return lua_istable(L, idx); }

private:
  template <class F>
  static void ReadField(lua_State* L, int idx, T& out, const F& f) {
    lua_getfield(L, idx, f.name);
    if (!lua_isnoneornil(L, -1)) {
      try {
        out.*(f.member) = Stack<std::decay_t<decltype(out.*(f.member))>>::Get(L, -1);
      } catch (const engine::ScriptError& e) {
        lua_pop(L, 1);
        throw engine::ScriptError(std::string("field '") + f.name + "': " + e.what());
      }
    }
    lua_pop(L, 1);
  }
};

// Convenience front-ends.
template <class T>
void Push(lua_State* L, T&& value) {
  using D = std::decay_t<T>;
  if constexpr (std::is_pointer_v<D> && std::is_class_v<std::remove_pointer_t<D>>) {
    PushObject(L, value);
  } else if constexpr (std::is_array_v<std::remove_reference_t<T>>) {
    lua_pushstring(L, value);
  } else {
    Stack<D>::Push(L, std::forward<T>(value));
  }
}

template <class T>
decltype(auto) Get(lua_State* L, int idx) {
  return Stack<std::decay_t<T>>::Get(L, idx);
}

}  // namespace engine::lua
