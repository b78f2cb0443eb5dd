#pragma once
// Script-facing utility operations: script files, the clock and dates, quitting, opening a
// link, URL encoding, switching the log off, the debug-user check, the device-id file; and the
// local saves (GameSaveManager) and preferences (PlayerPrefsHelper). The platform bridge and the
// analytics forwarders join MiddleApi from the platform folder's script face.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/delegate.h"
#include "host/Singleton.h"

class MiddleApi : public Singleton<MiddleApi> {
public:
  // The text of a game script: from the script archive (the editor reads the script folder of
  // the project instead). None when there is no such script.
  static std::optional<std::string> getFileDataFromScript(std::string_view luaName);
  // Whether the game has the script. The archive lookup takes the name as given (a backslash is
  // not a separator here, unlike in getFileDataFromScript).
  static bool hasScriptFile(std::string_view luaName);
  // The bytes of a file of the binding layer's core-script folder among the packaged files, or
  // none when it cannot be read or the name would leave that folder.
  static std::optional<std::string> GetFileDataFromByte(std::string_view luaName);

  // Seconds since 1970-01-01 UTC; the local time with a pattern; a millisecond stamp in UTC.
  static double GetTime();
  static std::string GetDateTime(std::string_view format);
  static std::string ConvertLongToDateTime(std::int64_t timeStamp, std::string_view format);
  // Switches the log off for the rest of the process: nothing is printed, written to the log
  // files or captured for analytics after it.
  static void DisableDebug();
  static bool DebugDisabled();
  // Logs "[debug] GAMEOVER" and asks the application to quit.
  static void GameOver();
  // The device id of "udid.json" (save path "../OutPut/Save/"): "" when there is none or the file
  // is damaged; and storing one.
  static std::string GetServerUdid();
  static void SetServerUdid(const std::string& udid);
  // Opens an http, https or store ("market") link; any other is refused with an error line.
  static void OpenUrl(const std::string& url);
  // 1 when the server information's user_debug_list holds the user id, else 0. Throws before the
  // server information is known.
  static int GetUserDebugState(const std::string& userId);
  // The server information's user_debug_list (none: not known yet; an empty list: absent).
  static void SetServerDebugList(std::optional<std::vector<std::string>> list);
  // Form-style URL encoding of the UTF-8 bytes: letters, digits and !()*-._ kept, blank "+",
  // every other byte "%" and two lower-case hexadecimal digits.
  static std::string UrlEncodeString(std::string_view data);

  // A device id or host reply as the log shows it: its first and last two characters at most.
  static std::string MaskForLog(std::string_view text);

  // Fired before the application may be left for another (a link opened).
  static inline engine::ActionList<> onLeaving;

  // Tests: a fresh instance and the operations' state as at start.
  static void ResetForTests();
};

// Local saves: files below a writable save folder. The folder is the application's data path
// joined with the script's path on a desktop build, the hot-update folder joined with the path
// without its "../" on a phone; a path that would leave the save root, or a save name that is not
// a plain file name, is refused. A save is written whole to "<name>.tmp" and renamed over the
// file, the previous save kept as "<name>.bak": a crash mid-write loses nothing, and a damaged save
// (unreadable, not UTF-8 text, or holding a NUL byte) is reported and the previous one read.
class GameSaveManager : public Singleton<GameSaveManager> {
public:
  bool SaveGame(const std::string& str, const std::string& path, const std::string& saveName);
  std::string LoadGame(const std::string& path, const std::string& saveName);
  // The save folder for a path; none (with an error line) when there is none or it is refused.
  static std::optional<std::string> SaveFolder(const std::string& path);
  static bool IsIntactText(std::string_view text);
  // Tests: runs between writing "<name>.tmp" and the renames.
  static inline std::function<void()> beforeRenameForTests;
};

// Preferences for the platform bridge and the scripts.
class PlayerPrefsHelper : public Singleton<PlayerPrefsHelper> {
public:
  static void SetString(const std::string& key, const std::string& value);  // saved at once
  static std::string GetString(const std::string& key);                     // "" when unset
  static std::string GetDeviceTestUDID();                                    // preference "UDID"
  static void SetDeviceTestUDID(const std::string& udid);                    // saved with the rest
};
