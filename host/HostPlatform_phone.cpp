// The phone host's variant (the game's build).

#include "host/HostPlatform.h"

#include "engine/core/log.h"
#include "engine/core/safe_name.h"
#include "engine/io/file.h"
#include "engine/io/paths.h"
#include "host/CustomLuaLoader.h"
#include "host/Define.h"
#include "host/LuaFileManager.h"

// With IsWinPc false, GlobalConfigComponent skips the local GlobalProto.txt and reads the boot
// record from "KV".
const bool Define::IsEditorMode = false;
const bool Define::IsWinPc = false;
const bool Define::IsAndroid = true;
const bool Define::IsIphone = false;

namespace HostPlatform {

const char* Name() { return "phone"; }

// The folder is checked on each call, so one deleted meanwhile is made again. A failed creation is
// only logged and the path is still returned, so callers cannot take its existence for granted.
std::string HotfixResPath() {
  std::string path = engine::JoinPath(engine::Paths::PersistentDataPath(), "game") + "/";
  if (!engine::Directory::Exists(path)) {
    std::string error;
    if (!engine::Directory::Create(path, &error)) engine::Debug::LogError("cannot create folder " + path + ": " + error);
  }
  return path;
}

// Answers from the script archive, which GameInit::InitGame loads before it runs the entry
// scripts.
std::optional<std::string> ReadGameScript(std::string_view luaName) {
  return LuaFileManager::GetInstance()->GetFileDataFromZip(luaName);
}

bool HasGameScript(std::string_view luaName) { return LuaFileManager::GetInstance()->HasLuaFile(luaName); }

// The caller owns the result; GameInit keeps it in loader_.
std::unique_ptr<engine::lua::ScriptLoader> MakeScriptLoader() { return std::make_unique<CustomLuaLoader>(); }

bool ReadsConfigArchive() { return true; }

}  // namespace HostPlatform
