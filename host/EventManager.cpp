/*
 * Stores script functions under their callback names and finds them for the inline raisers in the
 * header. Those raisers read only the registry, through a small cache of pointers to its entries,
 * while GetFunction can also ask the script state and keeps the answer. The registry and the cache
 * belong together: slots point straight at map entries, so entries must stay where they are.
 */
#include "host/EventManager.h"

#include <cstdint>
#include <exception>
#include <utility>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/lua/lua_client.h"
#include "engine/lua/lua_state.h"

namespace {

engine::lua::LuaState*& StateOverride() {
  static engine::lua::LuaState* state = nullptr;
  return state;
}

engine::lua::LuaState* CurrentScriptState() {
  if (StateOverride() != nullptr) return StateOverride();
  engine::lua::LuaClient* client = engine::lua::LuaClient::Instance();
  return client != nullptr ? client->luaState() : nullptr;
}

}  // namespace

void EventManager::SetScriptStateForTests(engine::lua::LuaState* state) { StateOverride() = state; }

void EventManager::AddLuaFunc(std::string_view funcName, LuaFunc luaFunc) {
  Map& map = luaFuncDict.map_;
  auto it = map.find(funcName);
  if (it != map.end()) {
    // Assigning into the existing entry keeps its address, so cache slots that point at it see the
    // new function at once.
    it->second = std::move(luaFunc);
  } else {
    map.emplace(std::string(funcName), std::move(luaFunc));
  }
}

EventManager::LuaFunc EventManager::GetFunction(std::string_view funcName) {
  try {
    auto it = luaFuncDict.find(funcName);
    if (it != luaFuncDict.end()) return it->second;
    engine::lua::LuaState* state = CurrentScriptState();
    // A missing or dead state throws before anything is stored, so a later call can still find the
    // function.
    if (state == nullptr || !state->IsAlive()) throw engine::ScriptError("no script state");
    LuaFunc fn = state->GetFunction(funcName);
    luaFuncDict.map_.emplace(std::string(funcName), fn);
    return fn;
  } catch (const std::exception& e) {
    LogFailure(funcName, e.what());
  } catch (...) {
    LogFailure(funcName, "unknown error");
  }
  return {};
}

const EventManager::Entry* EventManager::FindEntryAndCache(std::string_view funcName) const {
  auto it = luaFuncDict.find(funcName);
  if (it == luaFuncDict.end()) return nullptr;
  // The slot formula must match the one in FindEntry. Address 4112 shifted by 3 is 514, and 514 %
  // 64 is slot 2; a name landing on a used slot overwrites it.
  CacheSlot& slot = lookupCache_[(reinterpret_cast<std::uintptr_t>(funcName.data()) >> 3) % kCacheSlots];
  // The key views the map's own string, not the caller's text, whose buffer may hold another name
  // by the next lookup.
  slot = CacheSlot{funcName.data(), it->first, &*it};
  return &*it;
}

void EventManager::LogNotFound(std::string_view funcName) const {
  std::string line = "CallLuaFunction错误:没有找到 ";
  line += funcName;
  engine::Debug::LogError(line);
}

void EventManager::LogFailure(std::string_view funcName, std::string_view message) {
  std::string line(funcName);
  line += "===>";
  line += message;
  engine::Debug::LogError(line);
}

// The header only forward-declares GameObject; here its full definition is included for the script
// call.
void EventManager::CallLuaFunc(std::string_view funcName, std::string_view index, engine::GameObject* gameObject) {
  Raise(funcName, index, gameObject);
}
