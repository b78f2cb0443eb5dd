#pragma once
// The service locator: static getters for the managers, the client version text and the
// game-started flag. It owns nothing; every manager lives until the process ends.

#include <string>

class ABResources;
class AssetManager;
class ConfigManager;
class EventManager;

class APP {
public:
  // True once the game start completed; the scripts read and write it too.
  static inline bool GameInit = false;

  static ::ABResources* ABResources();
  static ::AssetManager* AssetManager();
  static ::ConfigManager* ConfigManager();
  static ::EventManager* EventManager();

  // "<name>_<code>" of the hot-update version record when it exists with a non-empty name,
  // otherwise of the packaged version record.
  static std::string ClientVersion();
};
