/*
 * Supplies core script text by turning the requested name into a file name and reading it through
 * MiddleApi; a failed read leaves the caller's text unchanged.
 */
#include "host/CustomLuaLoader.h"

#include "engine/lua/lua_client.h"
#include "host/MiddleApi.h"

CustomLuaLoader::CustomLuaLoader() { SetCurrent(this); }

bool CustomLuaLoader::ReadFile(const std::string& fileName, std::string& text) {
  std::string name = fileName;
  if (name != engine::lua::kMainCoreScript && name != "main.lua") name += ".lua";
  auto data = MiddleApi::GetFileDataFromByte(name);
  if (!data) return false;
  text = std::move(*data);
  return true;
}
