#pragma once
// Persistent preferences: key -> int, float or text, kept in memory and stored as one JSON
// object in "<persistentDataPath>/PlayerPrefs.json" ({"key": 1, "other": 0.5, "uid": "0"}).
// The file is read on first use (and again when the persistent folder changes); Save writes it
// atomically, and the engine shutdown saves too. A value is read only with the type it was
// stored with; another type reads as the default. A damaged file is set aside as
// "PlayerPrefs.json.bad" with the error line "PlayerPrefs: cannot read <path>: <reason>" and the
// preferences start empty; a file nested deeper than engine::kMaxJsonDepth counts as damaged
// (reason "JSON nested deeper than 1536 levels"). A key or text that is not UTF-8 is not stored:
// the error line "PlayerPrefs: cannot store \"<key>\": not UTF-8 text", the old value stays.

#include <string>

namespace engine {

class PlayerPrefs {
public:
  static int GetInt(const std::string& key, int defaultValue = 0);
  static void SetInt(const std::string& key, int value);
  static float GetFloat(const std::string& key, float defaultValue = 0.0f);
  static void SetFloat(const std::string& key, float value);
  static std::string GetString(const std::string& key, const std::string& defaultValue = "");
  static void SetString(const std::string& key, const std::string& value);
  static bool HasKey(const std::string& key);
  static void DeleteKey(const std::string& key);
  static void DeleteAll();
  // Writes the file; false (with an error line) when it cannot be written.
  static bool Save();

  // The file in use.
  static std::string FilePath();
  // Forgets what is in memory without saving; the next use reads the file again (tests).
  static void Reload();
};

}  // namespace engine
