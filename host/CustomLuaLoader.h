#pragma once
// The script-file loader for the binding layer's core scripts, which lie among the packaged
// files (not in the script archive). Constructing it makes it the binding layer's current
// loader; destroying it clears that.

#include <string>

#include "engine/lua/script_loader.h"

class CustomLuaLoader : public engine::lua::ScriptLoader {
public:
  CustomLuaLoader();

  // Reads the file from the core-script folder. Names other than the main core script and
  // "main.lua" get ".lua" appended. False when the file cannot be read.
  bool ReadFile(const std::string& fileName, std::string& text) override;
};
