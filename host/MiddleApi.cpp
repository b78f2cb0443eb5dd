/*
 * Offers the game's host services: script text, time, outgoing links, a stored server id, and
 * small local saves and preferences. The id goes through the save code as a one-member JSON
 * object, and a load that finds nothing usable yields "{}", which the id reader turns into an
 * empty text. Saves are written beside the old file and renamed into place, and loading falls back
 * to the backup that this leaves. The debug switch and the debug list share one process-wide
 * state, and the list has to be set before a user's debug state is asked for.
 */
#include "host/MiddleApi.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/core/safe_name.h"
#include "engine/core/time.h"
#include "engine/io/file.h"
#include "engine/io/paths.h"
#include "engine/io/player_prefs.h"
#include "engine/lua/lua_client.h"
#include "engine/lua/script_loader.h"
#include "host/BlockingFileRequest.h"
#include "host/Define.h"
#include "host/HostPlatform.h"
#include "host/LuaFileManager.h"
#include "host/PathHelper.h"
#include "host/TimeHelper.h"

std::optional<std::string> MiddleApi::getFileDataFromScript(std::string_view luaName) {
  return HostPlatform::ReadGameScript(luaName);
}

bool MiddleApi::hasScriptFile(std::string_view luaName) { return HostPlatform::HasGameScript(luaName); }

// The name becomes part of a path, so it is checked before the join and a refused one never
// reaches the file request. The bytes come back as they are, with no text decoding and no
// byte-order mark removed.
std::optional<std::string> MiddleApi::GetFileDataFromByte(std::string_view luaName) {
  const std::string name(luaName);
  if (!engine::lua::IsSafeScriptName(name)) {
    engine::Debug::LogError("refused core script file name: " + name);
    return std::nullopt;
  }
  const std::string folder = engine::Paths::Combine(PathHelper::AppResPath4Web(), engine::lua::kCoreScriptFolder);
  auto bytes = FetchFileBlocking(engine::Paths::Combine(folder, name));
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// ---- Utility operations ----

namespace {

struct UtilityState {
  bool debugDisabled = false;
  // Unset means the list has not arrived yet, which GetUserDebugState treats differently from an
  // empty list.
  std::optional<std::vector<std::string>> debugList;
};
UtilityState& Utility() {
  static UtilityState s;
  return s;
}

constexpr const char* kUdidPath = "../OutPut/Save/";
constexpr const char* kUdidFile = "udid.json";

bool HasScheme(std::string_view url, std::string_view scheme) {
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  return true;
}

}  // namespace

double MiddleApi::GetTime() { return TimeHelper::NowSeconds(); }
std::string MiddleApi::GetDateTime(std::string_view format) { return TimeHelper::NowString(format); }
std::string MiddleApi::ConvertLongToDateTime(std::int64_t timeStamp, std::string_view format) {
  return TimeHelper::ConvertLongToDateTime(timeStamp, format);
}

void MiddleApi::DisableDebug() {
  Utility().debugDisabled = true;
  engine::Debug::SetSink(nullptr);
}
bool MiddleApi::DebugDisabled() { return Utility().debugDisabled; }

void MiddleApi::GameOver() {
  engine::Debug::Log("[debug] GAMEOVER");
  engine::Application::Quit();
}

// A first start reads "{}", which parses but has no id, so the result is "" without an error line.
// Damaged JSON or an id that is not a string also gives "", but is logged.
std::string MiddleApi::GetServerUdid() {
  const std::string text = GameSaveManager::GetInstance()->LoadGame(kUdidPath, kUdidFile);
  // The whole JSON text is masked, not just the id, so a save such as {"id":"abc"} shows as
  // {"***"}.
  engine::Debug::Log("-----> get udid:" + MaskForLog(text));
  try {
    const nlohmann::json j = nlohmann::json::parse(text);
    if (j.is_object() && j.contains("id") && j["id"].is_string()) return j["id"].get<std::string>();
    if (j.is_object() && j.contains("id")) engine::Debug::LogError("udid.json: the member id is not a text");
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string("udid.json is damaged: ") + e.what());
  }
  return "";
}

void MiddleApi::SetServerUdid(const std::string& udid) {
  engine::Debug::Log("-----> set udid:" + MaskForLog(udid));
  // dump() escapes quotes inside the id; it throws on text that is not valid UTF-8.
  GameSaveManager::GetInstance()->SaveGame(nlohmann::json{{"id", udid}}.dump(), kUdidPath, kUdidFile);
}

void MiddleApi::OpenUrl(const std::string& url) {
  const bool web = (HasScheme(url, "http://") || HasScheme(url, "https://") || HasScheme(url, "market://")) &&
                   std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
  if (!web) {
    engine::Debug::LogError("OpenUrl: refused an address that is not a web or store link");
    return;
  }
  // Listeners run before the address is handed over, and a refused address does not fire them.
  onLeaving.Fire();
  engine::Application::OpenURL(url);
}

// Throws while the list is unknown, so that "not known" cannot be mistaken for 0, "not on the
// list". The id must match an entry exactly.
int MiddleApi::GetUserDebugState(const std::string& userId) {
  const auto& list = Utility().debugList;
  if (!list) throw std::runtime_error("GetUserDebugState: the server information is not known yet");
  return std::find(list->begin(), list->end(), userId) != list->end() ? 1 : 0;
}

void MiddleApi::SetServerDebugList(std::optional<std::vector<std::string>> list) { Utility().debugList = std::move(list); }

// Form-style encoding, byte by byte: a space becomes '+', other bytes outside the kept set become
// '%' and two lowercase hex digits. "a b/c" gives "a+b%2fc", as '/' is 0x2F: high half 2, low half
// 15, which is 'f'.
std::string MiddleApi::UrlEncodeString(std::string_view data) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : data) {
    if (std::isalnum(c) || c == '!' || c == '(' || c == ')' || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string MiddleApi::MaskForLog(std::string_view text) {
  if (text.empty()) return "";
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Four characters of a short text would give most of it away, so up to eight are hidden whole;
  // nine, "abcdefghi", become "ab***hi". Text beyond ASCII is hidden too, since cutting at two
  // bytes could split a character.
  if (!ascii || text.size() <= 8) return "***";
  return std::string(text.substr(0, 2)) + "***" + std::string(text.substr(text.size() - 2));
}

void MiddleApi::ResetForTests() {
  // Qualified, because the plain name would call this function again.
  Singleton<MiddleApi>::ResetForTests();
  Utility() = UtilityState{};
  onLeaving.Clear();
  GameSaveManager::ResetForTests();
  GameSaveManager::beforeRenameForTests = nullptr;
  PlayerPrefsHelper::ResetForTests();
}

// ---- Local saves ----

std::optional<std::string> GameSaveManager::SaveFolder(const std::string& path) {
  namespace fs = std::filesystem;
  // `root` is the folder a save must stay inside, `folder` the one asked for. Both are worked out
  // on the path text alone, so the folder need not exist yet.
  fs::path root, folder;
  if (Define::IsWinPc || Define::IsEditorMode) {
    const fs::path data = fs::path(PathHelper::DataPath()).lexically_normal();
    // The save paths reach one level above the data folder ("../OutPut/Save/").
    root = data.has_parent_path() ? data.parent_path() : data;
    // With data "/g/Data" and path "../OutPut/Save/", root is "/g" and folder "/g/OutPut/Save/".
    folder = (data / path).lexically_normal();
  } else if (Define::IsAsync) {
    std::string stripped = path;
    // Each search starts again from the front, so a "../" formed by a removal goes too: "....//x"
    // becomes "../x" minus that piece, "x".
    for (std::size_t at; (at = stripped.find("../")) != std::string::npos;) stripped.erase(at, 3);
    root = fs::path(PathHelper::AppHotfixResPath()).lexically_normal();
    folder = (root / stripped).lexically_normal();
  } else {
    engine::Debug::LogError("GameSaveManager: no save folder on this build");
    return std::nullopt;
  }
  const std::string r = root.lexically_normal().string();
  std::string f = folder.string();
  auto trim = [](std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  const std::string rt = trim(r), ft = trim(f);
  // Joining an absolute path would replace the root, so it is refused outright. The "/" after the
  // root keeps a sibling out: "/game2" does not count as inside "/game".
  if (path.find('\\') != std::string::npos || fs::path(path).is_absolute() ||
      !(ft == rt || ft.rfind(rt + "/", 0) == 0)) {
    engine::Debug::LogError("GameSaveManager: refused save path " + path);
    return std::nullopt;
  }
  return ft;
}

// Checks the shape of UTF-8 only: no zero byte, and each lead byte followed by its full number of
// continuation bytes. 0xE2 >> 4 is 14, so three bytes are needed, and text ending after two is not
// intact. Empty text passes, and whether the content is valid JSON is left to the caller.
bool GameSaveManager::IsIntactText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0) return false;
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    i += len;
  }
  return true;
}

namespace {
// Save names are joined to a checked folder, so they must be a single component that cannot step
// out of it.
bool PlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}
}  // namespace

bool GameSaveManager::SaveGame(const std::string& str, const std::string& path, const std::string& saveName) {
  if (!PlainFileName(saveName)) {
    engine::Debug::LogError("SaveGame: refused save name " + saveName);
    return false;
  }
  std::optional<std::string> folder = SaveFolder(path);
  if (!folder) return false;
  std::string error;
  if (!engine::Directory::Create(*folder, &error)) {
    engine::Debug::LogError("SaveGame: " + error);
    return false;
  }
  const std::string file = engine::JoinPath(*folder, saveName);
  // The new text is written in full here first, so a failed write leaves the current save
  // untouched.
  const std::string temp = file + ".tmp";
  if (!engine::File::WriteAllText(temp, str, &error)) {
    engine::Debug::LogError("SaveGame: " + error);
    return false;
  }
  if (beforeRenameForTests) beforeRenameForTests();
  // The previous save stays as the backup; between the two renames a reader finds the backup.
  if (engine::File::Exists(file) && !engine::File::Move(file, file + ".bak", &error)) {
    engine::Debug::LogError("SaveGame: " + error);
    return false;
  }
  if (!engine::File::Move(temp, file, &error)) {
    engine::Debug::LogError("SaveGame: " + error);
    return false;
  }
  return true;
}

// Tries the save, then its backup, and answers "{}" when neither can be used, so callers get no
// separate failure signal.
std::string GameSaveManager::LoadGame(const std::string& path, const std::string& saveName) {
  if (!PlainFileName(saveName)) {
    engine::Debug::LogError("LoadGame: refused save name " + saveName);
    return "{}";
  }
  std::optional<std::string> folder = SaveFolder(path);
  if (!folder) return "{}";
  const std::string file = engine::JoinPath(*folder, saveName);
  const std::string backup = file + ".bak";
  std::string error;
  if (engine::File::Exists(file)) {
    std::optional<std::string> text = engine::File::ReadAllText(file, &error);
    if (text && IsIntactText(*text)) return *text;
    engine::Debug::LogError("LoadGame: the save " + saveName + " is damaged (" + (text ? "not text" : error) +
                            "); the previous save is read");
  } else if (!engine::File::Exists(backup)) {
    // Neither file exists: nothing was saved yet, so no error is logged. A missing save with a
    // backup present goes on to the backup instead.
    return "{}";
  }
  if (engine::File::Exists(backup)) {
    std::optional<std::string> text = engine::File::ReadAllText(backup, &error);
    if (text && IsIntactText(*text)) return *text;
    engine::Debug::LogError("LoadGame: the previous save of " + saveName + " is damaged too");
  }
  return "{}";
}

// ---- Preferences ----

void PlayerPrefsHelper::SetString(const std::string& key, const std::string& value) {
  engine::PlayerPrefs::SetString(key, value);
  engine::PlayerPrefs::Save();
}
// With "" as the default, a missing key and a stored empty text look the same.
std::string PlayerPrefsHelper::GetString(const std::string& key) { return engine::PlayerPrefs::GetString(key, ""); }
std::string PlayerPrefsHelper::GetDeviceTestUDID() { return engine::PlayerPrefs::GetString("UDID", ""); }
void PlayerPrefsHelper::SetDeviceTestUDID(const std::string& udid) { engine::PlayerPrefs::SetString("UDID", udid); }
