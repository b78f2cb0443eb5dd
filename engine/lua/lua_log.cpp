/*
 * Writes error lines to the engine log, telling script errors apart by dynamic type so callers can
 * pass whatever std::exception they caught.
 */
#include "engine/lua/lua_log.h"

#include "engine/core/log.h"
#include "engine/lua/lua_function.h"

namespace engine::lua {

void LogError(std::string_view message) { engine::Debug::LogError(message); }

void LogError(const std::exception& e) {
  if (const auto* script = dynamic_cast<const LuaException*>(&e)) {
    engine::Debug::Write(engine::LogType::Error, script->what(), script->traceback());
  } else {
    engine::Debug::LogError(e.what());
  }
}

}  // namespace engine::lua
