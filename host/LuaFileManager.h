#pragma once
// The script archive "Luas.zip", read once per process into memory and served by path.
// Scripts sit under the archive's top folder "Luas/": the script the game asks for under a path
// is the entry "Luas/" + path. Only entries ending in ".lua" are kept, decoded as UTF-8 text.
// Entry names are keys, never paths: each is stored as written (backslashes as slashes), ".."
// segments and all, and found by the same text.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class LuaFileManager {
public:
  static LuaFileManager* GetInstance();
  // Tests only: forget the instance so the next GetInstance makes a fresh one.
  static void ResetForTests();

  // Loads the archive on the first call, from the hot-update folder when it is there, else from
  // the packaged files. Later calls return true at once, also after a failed first call.
  bool LoadLuaScriptZip();

  // The text stored under "Luas/" + path, with backslashes taken as slashes; none (with a log
  // line) when the archive has no such script.
  std::optional<std::string> GetFileDataFromZip(std::string_view path) const;
  // Whether "Luas/" + path is a script of the archive (the path is taken as given).
  bool HasLuaFile(std::string_view path) const;
  // Debug dump of the path set and the texts.
  void PrintAll() const;

  // Reads every ".lua" entry of the archive bytes; an empty password opens it without one.
  // False (with the failure logged) when the archive cannot be read; entries read before the
  // failure stay stored.
  bool UnzipLuaFiles(const std::vector<std::uint8_t>& zipData, const std::string& password);

  std::map<std::string, std::string> luaFileDataDict;
  std::set<std::string> luaFilePathSet;
  std::vector<std::uint8_t> scriptZip;
  bool loadLuaScriptDone = false;
};
