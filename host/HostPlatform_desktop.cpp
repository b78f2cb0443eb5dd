// The desktop variant: a developer's build that reads the game scripts as loose files.

#include "host/HostPlatform.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/safe_name.h"
#include "engine/io/file.h"
#include "engine/io/paths.h"
#include "engine/lua/script_loader.h"
#include "host/Define.h"
#include "host/PathHelper.h"

// These constants steer shared code: with IsWinPc true, GlobalConfigComponent looks for a local
// GlobalProto.txt before the packaged record.
const bool Define::IsEditorMode = true;
const bool Define::IsWinPc = true;
const bool Define::IsAndroid = false;
const bool Define::IsIphone = false;

namespace HostPlatform {

const char* Name() { return "desktop"; }

std::string HotfixResPath() { return PathHelper::AppResPath(); }

// Script-given names never reach outside "<data>/Logic/Luas/".
std::optional<std::string> ReadGameScript(std::string_view luaName) {
  std::string name(luaName);
  // Separators are unified before the name check, so "ui\main.lua" is checked and opened as
  // "ui/main.lua".
  std::replace(name.begin(), name.end(), '\\', '/');
  if (!engine::lua::IsSafeScriptName(name)) {
    engine::Debug::LogError("refused script file name: " + std::string(luaName));
    return std::nullopt;
  }
  return engine::File::ReadAllText(engine::JoinPath(engine::JoinPath(PathHelper::DataPath(), "Logic/Luas"), name));
}

// Reads the whole file to answer. An empty file counts as absent, and a refused name writes its
// error line here too.
bool HasGameScript(std::string_view luaName) {
  auto text = ReadGameScript(luaName);
  return text && !text->empty();
}

// Null makes GameInit::InitLoader fall back to the base class's loader.
std::unique_ptr<engine::lua::ScriptLoader> MakeScriptLoader() { return nullptr; }

bool ReadsConfigArchive() { return false; }

}  // namespace HostPlatform
