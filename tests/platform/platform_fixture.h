#pragma once
// A fresh world for the platform tests: test folders as the data and persistent paths, a
// recording host (engine/android) in place of the default one, a fixed clock in UTC, and a script
// state whose callbacks write what they received into the global list `got`.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/android/java_host.h"
#include "engine/core/time.h"
#include "engine/io/player_prefs.h"
#include "engine/lua/lua_state.h"
#include "host/EventManager.h"
#include "host/PathHelper.h"
#include "host/TimeHelper.h"
#include "platform/GrowingManager.h"
#include "tests/support/game_world.h"
#include "tests/support/temp_folder.h"

namespace platformtest {

namespace fs = std::filesystem;

inline constexpr const char* kCallbacks[] = {
    "callback_load_video", "callback_play_video", "callback_splash_video", "callback_full_video",
    "callback_mobile_platforms_sdk_event_message", "callback_mobile_platforms_event_notice",
    "callback_video_sdk_event_message", "callback_mobile_platforms_message"};

class PlatformTest : public testsupport::WorldTest {
protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    WorldTest::SetUp();
    root_ = testsupport::MakeTestFolder("platform");
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "persistent");
    PathHelper::SetFolders((root_ / "data").string(), (root_ / "data").string(), (root_ / "persistent").string());
    engine::PlayerPrefs::Reload();
    // 2026-01-05 09:30:05 UTC
    TimeHelper::SetClock([this] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(nowMs)); });
    host = engine::android::MakeDefaultHost();
    engine::android::SetHost(host);
    state = std::make_unique<engine::lua::LuaState>();
    state->OpenLibs();
    state->DoString(R"(
      got = {}
      local function describe(name, ...)
        local parts = { name }
        for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
        return table.concat(parts, "|")
      end
      function make(name) return function(...) got[#got + 1] = describe(name, ...) end end
    )", "recorder");
    EventManager::SetScriptStateForTests(state.get());
    for (const char* name : kCallbacks) {
      state->DoString(std::string(name) + " = make('" + name + "')", "register");
      EventManager::GetInstance()->AddLuaFunc(name, state->GetFunction(name));
    }
  }
  void TearDown() override {
    EventManager::SetScriptStateForTests(nullptr);
    WorldTest::TearDown();
    state.reset();
    TimeHelper::SetClock(nullptr);
    engine::android::SetHost(nullptr);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The callbacks raised so far, "name|arg|arg", joined by ", ".
  std::string Got() {
    return state->DoString<std::string>("local t = {} for i, v in ipairs(got) do t[i] = v end got = {} return table.concat(t, ', ')", "probe");
  }

  // A device as the analytics records read it: UUID "U1", UDID "D1", no channel id; the
  // packaged version "1.0.3_7".
  void DefineAnalyticsDevice() {
    const std::string S = "Ljava/lang/String;";
    auto text = [](const char* v) {
      return [v](const std::vector<engine::android::JArg>&) -> engine::android::JValue { return std::optional<std::string>(v); };
    };
    host->Define(engine::android::kHostClass, "device_getUUID", "(" + S + ")" + S, text("U1"));
    host->Define(engine::android::kHostClass, "device_getUDID", "()" + S, text("D1"));
    host->Define(engine::android::kHostClass, "device_getChannelId", "()" + S, text(""));
    GrowingManager::SetVersionSource([] { return std::string("1.0.3_7"); });
  }

  std::int64_t nowMs = 1767605405000;
  fs::path root_;
  std::shared_ptr<engine::android::StandInHost> host;
  std::unique_ptr<engine::lua::LuaState> state;
};

}  // namespace platformtest
