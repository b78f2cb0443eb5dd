#pragma once
// The registry of script callbacks: callback name -> script function. Everything the system
// reports to the scripts is a call by name with one of the fixed argument lists below.
//
// Plain CallLuaFunc overloads look the name up in the registry only. A name that is missing or
// registered without a function writes "CallLuaFunction错误:没有找到 <name>" and does nothing;
// a script error thrown by the function reaches the caller as engine::lua::LuaException.
// The generic CallLuaFunc<T> and GetFunction also find (and cache) global script functions that
// are not registered, and never throw: failures become the error line "<name>===><message>".

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "engine/lua/lua_function.h"
#include "host/Singleton.h"

namespace engine {
class GameObject;
namespace lua {
class LuaState;
}
}  // namespace engine

class EventManager : public Singleton<EventManager> {
public:
  using LuaFunc = engine::lua::LuaFunction;

  // Stores the handle under the name, replacing an earlier entry. An empty handle registers the
  // name without a function.
  void AddLuaFunc(std::string_view funcName, LuaFunc luaFunc);

  // The registered entry; for an unknown name the global script function of that name, which is
  // then cached under the name, a miss included (a function defined later is not seen). Empty
  // when there is none.
  LuaFunc GetFunction(std::string_view funcName);

  void CallLuaFunc(std::string_view funcName);
  void CallLuaFunc(std::string_view funcName, bool isBool);
  void CallLuaFunc(std::string_view funcName, std::string_view msg);
  // Keeps a text literal from binding to the bool overload.
  void CallLuaFunc(std::string_view funcName, const char* msg) { CallLuaFunc(funcName, std::string_view(msg)); }
  void CallLuaFunc(std::string_view funcName, std::string_view key, std::string_view msg);
  void CallLuaFunc(std::string_view funcName, int selfId, int otherId);
  void CallLuaFunc(std::string_view funcName, int selfId, std::string_view otherTag);
  void CallLuaFunc(std::string_view funcName, int selfId, std::string_view otherTag, std::string_view otherName);
  void CallLuaFunc(std::string_view funcName, int selfId);
  void CallLuaFunc(std::string_view funcName, std::string_view index, engine::GameObject* gameObject);
  void CallLuaFunc(std::string_view funcName, int Oindex, float x, float y, float z);

  // One argument of any type the binding layer can push; the type is always written out
  // (CallLuaFunc<std::string>("AudioEvent", "MusicJump")), so it never competes with the
  // overloads above.
  template <class T>
  void CallLuaFunc(std::string_view funcName, const std::type_identity_t<T>& o);

  // Where GetFunction looks up names it has not cached: the current client's state by default.
  // Tests and benchmarks point it at a state of their own (null restores the default).
  static void SetScriptStateForTests(engine::lua::LuaState* state);

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  using Map = std::unordered_map<std::string, LuaFunc, NameHash, std::equal_to<>>;

  // The registry as read by others. Entries are only ever added or replaced (never removed),
  // which keeps the lookup cache below valid; this view offers no way to remove one.
  class FuncDict {
  public:
    Map::const_iterator find(std::string_view name) const { return map_.find(name); }
    Map::const_iterator begin() const { return map_.begin(); }
    Map::const_iterator end() const { return map_.end(); }
    std::size_t size() const { return map_.size(); }
    std::size_t count(std::string_view name) const { return map_.find(name) != map_.end() ? 1 : 0; }

  private:
    friend class EventManager;
    Map map_;
  };
  FuncDict luaFuncDict;

private:
  using Entry = std::pair<const std::string, LuaFunc>;

  // The registered function under the name, or null when the name is missing or has none.
  const LuaFunc* FindRegistered(std::string_view funcName) const;
  // The map entry under the name, or null. Raisers pass the same name constants again and
  // again, so a small cache keyed by where the caller's text lives skips hashing it; a slot
  // is used only when its entry's key equals the name.
  const Entry* FindEntry(std::string_view funcName) const;
  void LogNotFound(std::string_view funcName) const;
  static void LogFailure(std::string_view funcName, std::string_view message);

  struct CacheSlot {
    const char* data = nullptr;
    const Entry* entry = nullptr;
  };
  mutable std::array<CacheSlot, 64> lookupCache_{};

  template <class... A>
  void Raise(std::string_view funcName, const A&... args) {
    const LuaFunc* fn = FindRegistered(funcName);
    if (fn == nullptr) {
      LogNotFound(funcName);
      return;
    }
    fn->Call<void>(args...);
  }
};

template <class T>
void EventManager::CallLuaFunc(std::string_view funcName, const std::type_identity_t<T>& o) {
  try {
    LuaFunc fn = GetFunction(funcName);
    if (!fn) {
      LogFailure(funcName, "function not found");
      return;
    }
    fn.Call<void>(o);
  } catch (const std::exception& e) {
    LogFailure(funcName, e.what());
  } catch (...) {
    LogFailure(funcName, "unknown error");
  }
}
