#include "host/MiddleApi.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/io/file.h"
#include "engine/io/paths.h"
#include "engine/lua/lua_client.h"
#include "engine/lua/script_loader.h"
#include "host/BlockingFileRequest.h"
#include "host/HostPlatform.h"
#include "host/LuaFileManager.h"
#include "host/PathHelper.h"

std::optional<std::string> MiddleApi::getFileDataFromScript(std::string_view luaName) {
  return HostPlatform::ReadGameScript(luaName);
}

bool MiddleApi::hasScriptFile(std::string_view luaName) { return HostPlatform::HasGameScript(luaName); }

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
