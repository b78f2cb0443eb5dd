#pragma once
// A packaged folder made of this folder's fixture pieces (packed by the build into
// GAME_TEST_DATA): scenes, core scripts, bundles, and the chosen script and configuration archives.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "host/GameInit.h"
#include "tests/support/game_world.h"

namespace scenario {

namespace fs = std::filesystem;

inline fs::path FixtureData() {
  const char* dir = std::getenv("GAME_TEST_DATA");
  if (dir == nullptr) throw std::runtime_error("GAME_TEST_DATA is not set");
  return dir;
}

class HostScenarioTest : public testsupport::ScenarioTest {
protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    const fs::path data = FixtureData();
    AddPackaged(data / "Scenes", "Scenes");
    AddPackaged(data / "Lua", "Lua");
    AddPackaged(data / "bundles");
  }

  // The script archive of one fixture set ("good", "no_init", ...).
  void UseScripts(const std::string& set) { AddPackaged(FixtureData() / set / "Luas.zip"); }
  void UseConfig() { AddPackaged(FixtureData() / "cfg" / "cfg.zip"); }

  static engine::lua::LuaState& State(GameInit* host) { return *host->luaState(); }
  using ScenarioTest::State;

  template <class T>
  static T Global(GameInit* host, const std::string& expr) {
    return State(host).DoString<T>("return " + expr, "probe");
  }
  using ScenarioTest::Global;
};

}  // namespace scenario
