#pragma once
// The configuration tables: JSON texts kept in the archive "cfg.zip", one inner archive per
// zone (a top-level configuration folder). The outer archive is read into memory once at
// start-up; a zone is unpacked into memory the first time one of its tables is asked for, and
// kept. Tables are known as "/Config/" + their entry name, groups as "/Config/" + their folder
// entry name (ending in "/"), both in archive order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/ConfigTables.h"
#include "host/Singleton.h"

class ConfigManager : public Singleton<ConfigManager> {
public:
  // Clears isDone, then reads "cfg.zip" from the hot-update folder, else from the packaged files,
  // and sets isDone once the bytes are in. On a Windows desktop build it reads nothing and sets
  // isDone at once.
  void StartLoadConfigZip();

  // The zone rule: maps a table's folder or a group to its zone ("/Config/<zone>/") and loads
  // that zone once. False for paths outside "/Config/" and for a zone whose first load failed
  // only on that first request; later requests for it answer true.
  bool CheckConfigZone(const std::string& path);
  // Loads one zone and merges its groups and tables over the stored ones. Throws
  // engine::ScriptError when no archive was read; false for a damaged one.
  bool InitConfigZone(const std::string& zone);

  // One table's text, or none. The path is looked up unchanged (slashes, "/Config/..." form).
  std::optional<std::string> GetConfig(const std::string& path);
  // The texts of a group's tables in archive order, or none.
  std::optional<std::vector<std::string>> GetConfigs(const std::string& path);

  static int GetCharCount(const std::string& str, char c);
  // Debug dump of the groups and the tables.
  void PrintConfig() const;

  // None until an archive was read. Bytes that were read but are empty count as a damaged
  // archive (zone loads log and answer nothing), not as a missing one (zone loads throw).
  std::optional<std::vector<std::uint8_t>> ConfigZip;
  bool isDone = false;
  OrderedTextMap<std::vector<std::string>> configListDict;
  OrderedTextMap<std::string> filesPathDataDict;
  OrderedTextMap<bool> loadedDict;
};

// The scripts' door to the configuration tables.
class GameLoader : public Singleton<GameLoader> {
public:
  GameLoader();

  // ConfigManager.GetConfig(path).
  std::optional<std::string> LoadFileString(const std::string& path);
  // ConfigManager.GetConfigs(path).
  std::optional<std::vector<std::string>> LoadFilesString(const std::string& path);
  // Loads the zone itself, bypassing the zone rule and the loaded mark.
  bool InitConfigZone(const std::string& path);

  ConfigManager* configManager = nullptr;  // scripts see it as "ConfigManager"

private:
  ConfigManager& Manager() const;
};
