#pragma once
// Script-facing utility operations. This file holds the script-file operations; the other
// operations of the class join it here.

#include <optional>
#include <string>
#include <string_view>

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
};
