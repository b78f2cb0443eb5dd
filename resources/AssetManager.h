#pragma once
// The object-template registry of the scripts: templates kept under the scripts' own keys.
// The registry is shared by every instance and outlives them.

#include <map>
#include <memory>
#include <string>

#include "engine/core/object.h"
#include "host/Singleton.h"

namespace engine {
class GameObject;
}

class AssetManager : public Singleton<AssetManager> {
public:
  static inline std::map<std::string, engine::Handle<engine::Object>> mPrefabs;

  // Stores obj under key, replacing an existing entry.
  void AddPrefab(const std::string& key, const engine::Handle<engine::Object>& obj);
  // The stored object when it is a scene object; null otherwise. An absent key logs a line.
  engine::Handle<engine::GameObject> GetPrefab(const std::string& key);
};
