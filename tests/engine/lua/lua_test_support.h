#pragma once
// Shared pieces of the binding tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "engine/lua/lua.h"

namespace luatest {

// The message of the LuaException that `run` raises; a test failure (and "") when none is raised.
template <class F>
std::string LuaErrorOf(F&& run) {
  try {
    std::forward<F>(run)();
  } catch (const engine::lua::LuaException& e) {
    return e.what();
  }
  ADD_FAILURE() << "no error";
  return "";
}

// The message of the error that running `chunk` raises.
inline std::string LuaErrorOf(engine::lua::LuaState& state, std::string_view chunk, std::string_view chunkName = "chunk") {
  return LuaErrorOf([&] { state.DoString(chunk, chunkName); });
}

}  // namespace luatest
