#pragma once
// The whole game's world for tests (the composition root's lists) and the scenario helpers: boot
// a packaged folder, run frames, read script globals, and a script-side `expect`.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/lua/lua_state.h"
#include "tests/support/temp_folder.h"

class GameInit;

namespace testsupport {

// Starts the composition root once, then resets every folder and engine module: no scene or
// object, no singleton, no hook subscriber left from an earlier test.
void ResetWorld();

class WorldTest : public ::testing::Test {
protected:
  void SetUp() override { ResetWorld(); }
  void TearDown() override { ResetWorld(); }
};

// One frame of the player's fixed delta.
inline constexpr float kFrame = 1.0f / 60.0f;
void Frames(int n, float delta = kFrame);

// A scenario: a packaged folder of the test's own under a fresh test folder, booted in the
// scene "Init" like the player does.
class ScenarioTest : public WorldTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Copies a file or a folder's contents into the packaged folder.
  void AddPackaged(const fs::path& from, const fs::path& to = {});
  // Loads the scene (the host object "GameLoader" in it), makes `expect` a global of the host's
  // script state and answers the host; null (and a test failure) when there is none.
  GameInit* Boot(const std::string& scene = "Init");

  engine::lua::LuaState& State() const;
  template <class T>
  T Global(const std::string& expr) const {
    return State().DoString<T>("return " + expr, "probe");
  }

  fs::path root_;
  fs::path packaged_;
  fs::path persistent_;
  GameInit* host_ = nullptr;
};

// Makes `expect(condition, message)` a global of the state: a false condition is a test failure
// naming the script position and the message; it answers the condition.
void InstallExpect(engine::lua::LuaState& state);

}  // namespace testsupport
