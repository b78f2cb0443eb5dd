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

const EventManager::Entry* EventManager::FindEntry(std::string_view funcName) const {
  // Entries are never removed, and map nodes do not move, so a cached entry stays valid.
  CacheSlot& slot = lookupCache_[(reinterpret_cast<std::uintptr_t>(funcName.data()) >> 3) % lookupCache_.size()];
  if (slot.data == funcName.data() && slot.entry != nullptr && slot.entry->first == funcName) return slot.entry;
  auto it = luaFuncDict.find(funcName);
  if (it == luaFuncDict.end()) return nullptr;
  slot = CacheSlot{funcName.data(), &*it};
  return &*it;
}

const EventManager::LuaFunc* EventManager::FindRegistered(std::string_view funcName) const {
  const Entry* entry = FindEntry(funcName);
  if (entry == nullptr || !entry->second) return nullptr;
  return &entry->second;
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

void EventManager::CallLuaFunc(std::string_view funcName) { Raise(funcName); }
void EventManager::CallLuaFunc(std::string_view funcName, bool isBool) { Raise(funcName, isBool); }
void EventManager::CallLuaFunc(std::string_view funcName, std::string_view msg) { Raise(funcName, msg); }
void EventManager::CallLuaFunc(std::string_view funcName, std::string_view key, std::string_view msg) {
  Raise(funcName, key, msg);
}
void EventManager::CallLuaFunc(std::string_view funcName, int selfId, int otherId) { Raise(funcName, selfId, otherId); }
void EventManager::CallLuaFunc(std::string_view funcName, int selfId, std::string_view otherTag) {
  Raise(funcName, selfId, otherTag);
}
void EventManager::CallLuaFunc(std::string_view funcName, int selfId, std::string_view otherTag,
                               std::string_view otherName) {
  Raise(funcName, selfId, otherTag, otherName);
}
void EventManager::CallLuaFunc(std::string_view funcName, int selfId) { Raise(funcName, selfId); }
void EventManager::CallLuaFunc(std::string_view funcName, std::string_view index, engine::GameObject* gameObject) {
  Raise(funcName, index, gameObject);
}
void EventManager::CallLuaFunc(std::string_view funcName, int Oindex, float x, float y, float z) {
  Raise(funcName, Oindex, x, y, z);
}
