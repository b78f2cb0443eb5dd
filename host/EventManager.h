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
#include <cstdint>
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

  // The raisers of the fixed argument lists are inline: with a name constant the cache check
  // folds to a few compares, leaving the script call itself.
  void CallLuaFunc(std::string_view funcName) { Raise(funcName); }
  void CallLuaFunc(std::string_view funcName, bool isBool) { Raise(funcName, isBool); }
  void CallLuaFunc(std::string_view funcName, std::string_view msg) { Raise(funcName, msg); }
  // Keeps a text literal from binding to the bool overload.
  void CallLuaFunc(std::string_view funcName, const char* msg) { Raise(funcName, std::string_view(msg)); }
  void CallLuaFunc(std::string_view funcName, std::string_view key, std::string_view msg) { Raise(funcName, key, msg); }
  void CallLuaFunc(std::string_view funcName, int selfId, int otherId) { Raise(funcName, selfId, otherId); }
  void CallLuaFunc(std::string_view funcName, int selfId, std::string_view otherTag) { Raise(funcName, selfId, otherTag); }
  void CallLuaFunc(std::string_view funcName, int selfId, std::string_view otherTag, std::string_view otherName) {
    Raise(funcName, selfId, otherTag, otherName);
  }
  void CallLuaFunc(std::string_view funcName, int selfId) { Raise(funcName, selfId); }
  void CallLuaFunc(std::string_view funcName, std::string_view index, engine::GameObject* gameObject);
  void CallLuaFunc(std::string_view funcName, int Oindex, float x, float y, float z) { Raise(funcName, Oindex, x, y, z); }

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

  // The map entry under the name, or null. Raisers pass the same name constants again and
  // again, so a small cache keyed by where the caller's text lives skips hashing it; a slot
  // is used only when its entry's key equals the name.
  const Entry* FindEntry(std::string_view funcName) const {
    const CacheSlot& slot = lookupCache_[(reinterpret_cast<std::uintptr_t>(funcName.data()) >> 3) % kCacheSlots];
    if (slot.data == funcName.data() && slot.entry != nullptr && slot.key == funcName) return slot.entry;
    return FindEntryAndCache(funcName);
  }
  // Out of line, so the raisers' hit path stays small.
  [[gnu::noinline]] const Entry* FindEntryAndCache(std::string_view funcName) const;
  void LogNotFound(std::string_view funcName) const;
  static void LogFailure(std::string_view funcName, std::string_view message);

  // `key` views the entry's own key: map nodes never move and entries are never removed.
  struct CacheSlot {
    const char* data = nullptr;
    std::string_view key;
    const Entry* entry = nullptr;
  };
  static constexpr std::size_t kCacheSlots = 64;
  mutable std::array<CacheSlot, kCacheSlots> lookupCache_{};

  // A missing name and a name without a (live) function give the same not-found line.
  template <class... A>
  void Raise(std::string_view funcName, const A&... args) {
    const Entry* entry = FindEntry(funcName);
    if (entry == nullptr || !entry->second.CallIfValid(args...)) LogNotFound(funcName);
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
