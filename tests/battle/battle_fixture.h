#pragma once
// The whole game's world for the battle tests, a script state with every script face, and a
// fake real-time clock.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/time.h"
#include "engine/lua/lua_state.h"
#include "host/GameRoot.h"
#include "tests/support/game_world.h"

namespace battletest {

class BattleTest : public testsupport::WorldTest {
protected:
  void SetUp() override {
    WorldTest::SetUp();
    engine::Time::SetRealtimeClock([this] { return now_; });
  }
  void TearDown() override {
    lua_.reset();
    engine::Time::SetRealtimeClock({});
    WorldTest::TearDown();
  }

  // A script state with the engine's and every folder's script faces, made on first use.
  engine::lua::LuaState& Lua() {
    if (!lua_) {
      lua_ = std::make_unique<engine::lua::LuaState>();
      lua_->OpenLibs();
      GameRoot::BindScripts(*lua_);
    }
    return *lua_;
  }
  template <class R = void>
  R Run(const std::string& chunk) {
    return Lua().DoString<R>(chunk, "test");
  }

  double now_ = 0.0;
  std::unique_ptr<engine::lua::LuaState> lua_;
};

}  // namespace battletest
