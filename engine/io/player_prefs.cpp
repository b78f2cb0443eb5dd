/*
 * Keeps the preferences as one JSON object in memory, tied to the path it was loaded from. The
 * getters, the setters and Save all reach it through Values(), which loads the file on first use,
 * switches files when the persistent folder changes and installs the quit hook. Changes only raise
 * the dirty flag; the disk is written by Save, by the hook at quit, or when the folder switches.
 */
#include "engine/io/player_prefs.h"

#include <nlohmann/json.hpp>

#include "engine/core/frame_driver.h"
#include "engine/core/json_depth.h"
#include "engine/core/log.h"
#include "engine/io/file.h"
#include "engine/io/paths.h"

namespace engine {
namespace {

constexpr const char* kFileName = "PlayerPrefs.json";

struct PrefsState {
  bool loaded = false;
  std::string path;  // the file the values belong to
  nlohmann::json values = nlohmann::json::object();
  bool dirty = false;
  // 0 until Values() has added the hook.
  std::uint64_t quitHook = 0;
};

PrefsState& P() {
  static PrefsState state;
  return state;
}

bool WriteTo(const std::string& path, const nlohmann::json& values) {
  std::string error;
  std::string text;
  // dump throws on text that is not UTF-8; this turns the exception into an error line and a false
  // result.
  try {
    text = values.dump(2);
  } catch (const nlohmann::json::exception& e) {
    Debug::LogError("PlayerPrefs: cannot write " + path + ": " + e.what());
    return false;
  }
  if (!File::WriteAllText(path, text, &error)) {
    Debug::LogError("PlayerPrefs: cannot write " + path + ": " + error);
    return false;
  }
  return true;
}

// The state is made empty and loaded before the file is touched, so a missing or damaged file
// leaves usable empty preferences and is not read again on each access.
void Load(PrefsState& s, const std::string& path) {
  s.path = path;
  s.values = nlohmann::json::object();
  s.dirty = false;
  s.loaded = true;
  if (!File::Exists(path)) return;
  std::string error;
  auto text = File::ReadAllText(path, &error);
  std::string reason;
  if (!text) {
    reason = error;
  } else if (!JsonWithinDepth(*text, kMaxJsonDepth, &reason)) {
    // Refused here: a tree this deep would load and then overflow the stack when saved.
  } else {
    // The false argument turns exceptions off, so bad text comes back as a discarded value.
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_discarded()) reason = "not JSON";
    else if (!parsed.is_object()) reason = "not a JSON object";
    else s.values = std::move(parsed);
  }
  if (!reason.empty()) {
    Debug::LogError("PlayerPrefs: cannot read " + path + ": " + reason);
    // Keep the damaged file for inspection instead of overwriting it on the next save.
    File::Move(path, path + ".bad");
  }
}

// The values for the current persistent folder; unsaved values of a previous folder are saved
// there first.
nlohmann::json& Values() {
  PrefsState& s = P();
  std::string path = PlayerPrefs::FilePath();
  if (!s.loaded || s.path != path) {
    // This must come before Load, which overwrites both s.path and the unsaved values.
    if (s.loaded && s.dirty) WriteTo(s.path, s.values);
    Load(s, path);
  }
  if (s.quitHook == 0) {
    s.quitHook = FrameDriver::AddQuitHook([] {
      if (P().loaded && P().dirty) PlayerPrefs::Save();
    });
  }
  return s.values;
}

// The file is UTF-8 JSON: a key or text that is not UTF-8 could never be saved.
bool IsUtf8(const std::string& text) {
  // Serialising serves as the test, since dump throws on invalid UTF-8 by default.
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

void Set(const std::string& key, nlohmann::json value) {
  // Checked before Values() is touched, so a refused call changes nothing.
  if (!IsUtf8(key) || (value.is_string() && !IsUtf8(value.get_ref<const std::string&>()))) {
    Debug::LogError("PlayerPrefs: cannot store \"" + key + "\": not UTF-8 text");
    return;
  }
  // The new value replaces one of any type: after SetInt and then SetString on the same key,
  // GetInt gives its default.
  Values()[key] = std::move(value);
  P().dirty = true;
}

}  // namespace

std::string PlayerPrefs::FilePath() { return Paths::Combine(Paths::PersistentDataPath(), kFileName); }

int PlayerPrefs::GetInt(const std::string& key, int defaultValue) {
  const auto& v = Values();
  auto it = v.find(key);
  return it != v.end() && it->is_number_integer() ? it->get<int>() : defaultValue;
}

void PlayerPrefs::SetInt(const std::string& key, int value) { Set(key, value); }

float PlayerPrefs::GetFloat(const std::string& key, float defaultValue) {
  const auto& v = Values();
  auto it = v.find(key);
  // A whole number set as a float is still found after a reload, because 2.0f is written as 2.0
  // and parsed as a float again.
  return it != v.end() && it->is_number_float() ? it->get<float>() : defaultValue;
}

// Widening to double is exact, so a finite value narrows back to the same float in GetFloat.
void PlayerPrefs::SetFloat(const std::string& key, float value) { Set(key, nlohmann::json(static_cast<double>(value))); }

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) {
  const auto& v = Values();
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : defaultValue;
}

void PlayerPrefs::SetString(const std::string& key, const std::string& value) { Set(key, value); }

bool PlayerPrefs::HasKey(const std::string& key) { return Values().contains(key); }

void PlayerPrefs::DeleteKey(const std::string& key) {
  // erase returns the number of keys removed, so deleting an absent key does not cause a save at
  // quit.
  if (Values().erase(key) > 0) P().dirty = true;
}

void PlayerPrefs::DeleteAll() {
  // Unlike Reload, this counts as a change, so the next save empties the file too.
  Values() = nlohmann::json::object();
  P().dirty = true;
}

bool PlayerPrefs::Save() {
  // Values() has to run before P().path is read, as it may switch both to a new folder.
  const nlohmann::json& values = Values();
  if (!WriteTo(P().path, values)) return false;
  // Cleared only after a successful write, so the quit hook tries again after a failed one.
  P().dirty = false;
  return true;
}

void PlayerPrefs::Reload() {
  // With loaded false, the next Values() call reads the file and does not write the old values
  // first; the quit hook stays installed.
  P().loaded = false;
  P().dirty = false;
  P().values = nlohmann::json::object();
}

}  // namespace engine
