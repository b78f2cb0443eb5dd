#pragma once
// The binding layer's logger for guarded calls: an error line in the engine log. A script error
// adds its Lua traceback as the entry's stack trace.

#include <exception>
#include <string_view>

namespace engine::lua {

void LogError(std::string_view message);
// Logs e.what(); for LuaException its traceback goes with it.
void LogError(const std::exception& e);

}  // namespace engine::lua
