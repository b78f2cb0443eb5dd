#include "host/MiddleApi.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/io/file.h"
#include "engine/io/paths.h"
#include "engine/lua/lua_client.h"
#include "engine/lua/script_loader.h"
#include "host/BlockingFileRequest.h"
#include "host/Define.h"
#include "host/LuaFileManager.h"
#include "host/PathHelper.h"

namespace {

// The editor's copy of a game script; script-given names never reach outside that folder.
std::optional<std::string> ReadEditorScript(std::string_view luaName) {
  std::string name(luaName);
  std::replace(name.begin(), name.end(), '\\', '/');
  if (!engine::lua::IsSafeScriptName(name)) {
    engine::Debug::LogError("refused script file name: " + std::string(luaName));
    return std::nullopt;
  }
  return engine::File::ReadAllText(PathHelper::DataPath() + "/Logic/Luas/" + name);
}

}  // namespace

std::optional<std::string> MiddleApi::getFileDataFromScript(std::string_view luaName) {
  if constexpr (Define::IsEditorMode) {
    return ReadEditorScript(luaName);
  } else {
    return LuaFileManager::GetInstance()->GetFileDataFromZip(luaName);
  }
}

bool MiddleApi::hasScriptFile(std::string_view luaName) {
  if constexpr (Define::IsEditorMode) {
    auto text = ReadEditorScript(luaName);
    return text && !text->empty();
  } else {
    return LuaFileManager::GetInstance()->HasLuaFile(luaName);
  }
}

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
