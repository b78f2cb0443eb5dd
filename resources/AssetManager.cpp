/*
 * Keeps handles under string keys in one static map and gives them back as scene objects.
 */
#include "resources/AssetManager.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"

void AssetManager::AddPrefab(const std::string& key, const engine::Handle<engine::Object>& obj) {
  mPrefabs[key] = obj;
  engine::Object* o = obj.get();
  engine::Debug::Log("====AssetManager AddPrefabs====key:" + key + "   obj:" +
                     (o ? o->name() + " (" + o->TypeName() + ")" : std::string("null")));
}

engine::Handle<engine::GameObject> AssetManager::GetPrefab(const std::string& key) {
  auto it = mPrefabs.find(key);
  if (it == mPrefabs.end()) {
    engine::Debug::Log("没有对应Key值:" + key);
    return nullptr;
  }
  // An object that is gone or of another type gives null without a log line.
  return engine::Handle<engine::GameObject>(std::dynamic_pointer_cast<engine::GameObject>(it->second.lock()));
}
