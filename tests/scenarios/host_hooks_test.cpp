// The real host when its hooks or the per-frame script call fail: guarded hooks are logged as
// errors with the script traceback and the host goes on; "update_game" failing ends only that
// frame's step.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/script_error.h"
#include "engine/lua/lua_client.h"
#include "engine/lua/lua_function.h"
#include "engine/lua/lua_state.h"
#include "host/APP.h"
#include "host/ConfigManager.h"
#include "host/EventManager.h"
#include "host/GameInit.h"
#include "host/GameLoop.h"
#include "host/LuaFileManager.h"
#include "host/MiddleApi.h"
#include "host/PathHelper.h"
#include "resources/ABResources.h"
#include "resources/AssetManager.h"
#include "tests/scenarios/scenario_fixture.h"

namespace fs = std::filesystem;
using engine::LogEntry;
using engine::LogType;

namespace {

using testsupport::Frames;

// The host booted on the "good" scripts and the configuration archive.
class HostHooks : public scenario::HostScenarioTest {
protected:
  // Nothing is booted here: each test calls Boot() itself, after the scripts and configuration are
  // chosen, and keeps the returned host.
  void SetUp() override {
    HostScenarioTest::SetUp();
    UseScripts("good");
    UseConfig();
  }

  // Reads the script global that "update_game" raises by one a frame, so the difference between
  // two readings is the number of script steps that got through.
  static int Updates(GameInit* host) { return host->luaState()->DoString<int>("return updates", "probe"); }
};

// Which hook fails, and how the host gets to fire it.
struct HookCase {
  const char* name;
  GameLoop::Hook* hook;           // null: the focus hook (takes a bool)
  // Called once the callbacks are attached and the log capture is open.
  std::function<void(GameInit*)> fire;
  bool hostLivesOn;               // the host is still there afterwards (not destroyed or quit)
};

// GoogleTest finds this by argument-dependent lookup and shows the case by its name instead of
// dumping the bytes of the struct.
void PrintTo(const HookCase& c, std::ostream* os) { *os << c.name; }

class FailingHook : public HostHooks, public ::testing::WithParamInterface<HookCase> {};

// The failure is an error entry carrying the script traceback; the callbacks after the failing
// one do not run in that firing, and the host goes on.
TEST_P(FailingHook, IsLoggedWithItsTracebackAndTheHostGoesOn) {
  const HookCase& c = GetParam();
  GameInit* host = Boot();
  ASSERT_NE(host, nullptr);
  Frames(1);
  ASSERT_TRUE(APP::GameInit);

  // The case name makes the text unique, so the entries of this failure can be picked out of
  // whatever else is logged.
  const std::string message = std::string("hook failed: ") + c.name;
  const std::string trace = "stack traceback:\n\thooks.lua:3: in function 'on_hook'";
  int after = 0;
  auto fail = [&] { throw engine::ScriptError(message, trace); };
  if (c.hook != nullptr) {
    // The failing callback goes on first: the counter behind it can stay at 0 only if the firing
    // stops there. The two keys are addresses of different locals, which keeps the callbacks
    // distinct.
    c.hook->Attach(GameLoop::Hook::Callback::Keyed(&message, fail));
    c.hook->Attach(GameLoop::Hook::Callback::Keyed(&after, [&] { ++after; }));
  } else {
    GameLoop::onApplicationFocus.Attach(GameLoop::BoolHook::Callback::Keyed(&message, [&](bool) { fail(); }));
    GameLoop::onApplicationFocus.Attach(GameLoop::BoolHook::Callback::Keyed(&after, [&](bool) { ++after; }));
  }

  engine::LogCapture log;
  c.fire(host);
  std::vector<LogEntry> failures;
  // A case may fire its hook more than once, as "fixed_update" runs three frames, so the test asks
  // for at least one entry and checks each one found.
  for (const LogEntry& e : log.entries())
    if (e.message == message) failures.push_back(e);
  ASSERT_FALSE(failures.empty());
  for (const LogEntry& e : failures) {
    EXPECT_EQ(e.type, LogType::Error);
    EXPECT_EQ(e.stackTrace, trace);
  }
  EXPECT_EQ(after, 0) << "the firing stops at the failing callback";
  // Guarded hooks log type Error; type Exception is what an unguarded script error leaves, as in
  // the "update_game" test below.
  EXPECT_EQ(log.Count(LogType::Exception), 0u) << "nothing escaped the guard";

  // In the "destroy" and "quit" cases the host is gone, so the pointer must not be used past this
  // point.
  if (!c.hostLivesOn) {
    EXPECT_EQ(engine::lua::LuaClient::Instance(), nullptr) << "the teardown ran before the hook";
    return;
  }
  // The callbacks come off before the host is enabled again; otherwise the "enable" case would
  // fail once more on the next line but one.
  if (c.hook != nullptr) c.hook->Clear();
  GameLoop::onApplicationFocus.Clear();
  // The "disable" case leaves the host off, and then the frame below would not raise the counter.
  host->set_enabled(true);
  const int before = Updates(host);
  Frames(1);
  EXPECT_EQ(Updates(host), before + 1) << "the next frame runs normally";
}

// The last argument turns the case name into the test name suffix, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailingHook,
    ::testing::Values(
        HookCase{"fixed_update", &GameLoop::onFixedUpdate, [](GameInit*) { Frames(3); }, true},
        HookCase{"late_update", &GameLoop::onLateUpdate, [](GameInit*) { Frames(1); }, true},
        HookCase{"disable", &GameLoop::onDisable, [](GameInit* host) { host->set_enabled(false); }, true},
        HookCase{"enable", &GameLoop::onEnable,
                 [](GameInit* host) {
                   // Boot leaves the host enabled, so it goes off first to make switching it on a
                   // real change.
                   host->set_enabled(false);
                   host->set_enabled(true);
                 },
                 true},
        HookCase{"focus", nullptr, [](GameInit*) { engine::FrameDriver::SetApplicationFocus(false); }, true},
        HookCase{"destroy", &GameLoop::onDestroy,
                 [](GameInit* host) { engine::DestroyImmediate(host->gameObject()); }, false},
        HookCase{"quit", &GameLoop::onApplicationQuit, [](GameInit*) { engine::FrameDriver::Shutdown(); }, false}),
    [](const ::testing::TestParamInfo<HookCase>& p) { return std::string(p.param.name); });

TEST_F(HostHooks, AFailingScriptFunctionOnAHookIsLoggedWithTheScriptsTraceback) {
  GameInit* host = Boot();
  Frames(1);
  // The chunk name given here is what the traceback check below looks for.
  host->luaState()->DoString("function broken_hook() error('late hook exploded') end", "hooks.lua");
  engine::lua::LuaFunction broken = host->luaState()->GetFunction("broken_hook");
  GameLoop::onLateUpdate.Attach(GameLoop::Hook::Callback::Keyed(&broken, [&] { broken.Call<void>(); }));
  engine::LogCapture log;
  Frames(1);
  bool traced = false;
  // One single entry must meet all the conditions; parts spread over several entries do not count.
  for (const LogEntry& e : log.entries())
    traced |= e.type == LogType::Error && e.message.find("late hook exploded") != std::string::npos &&
              e.stackTrace.find("stack traceback") != std::string::npos &&
              e.stackTrace.find("hooks.lua") != std::string::npos;
  EXPECT_TRUE(traced);
  // The callback refers to the local function object, so it is removed while that still exists.
  GameLoop::onLateUpdate.Clear();
}

TEST_F(HostHooks, AScriptErrorInUpdateGameEndsOnlyThatFramesStep) {
  GameInit* host = Boot();
  Frames(1);
  ASSERT_TRUE(APP::GameInit);
  int lateRuns = 0;
  GameLoop::onLateUpdate.Attach(GameLoop::Hook::Callback::Keyed(&lateRuns, [&] { ++lateRuns; }));

  // update_game adds to a global that is no longer a number: a script error every frame.
  host->luaState()->DoString("updates = nil", "probe");
  engine::LogCapture log;
  Frames(2);
  std::vector<LogEntry> errors;
  for (const LogEntry& e : log.entries())
    if (e.type == LogType::Exception) errors.push_back(e);
  // Fatal on mismatch, because the first element is read next.
  ASSERT_EQ(errors.size(), 2u) << "one exception entry per frame";
  EXPECT_NE(errors[0].message.find("updates"), std::string::npos) << errors[0].message;
  EXPECT_NE(errors[0].stackTrace.find("main.lua"), std::string::npos) << errors[0].stackTrace;
  // Late update comes after "update_game" in a frame, so two failed steps still give two late
  // runs.
  EXPECT_EQ(lateRuns, 2) << "the rest of the frame goes on";
  EXPECT_TRUE(APP::GameInit);

  host->luaState()->DoString("updates = 10", "probe");
  // Drops the two earlier exceptions, so the zero below speaks for the repaired frame alone, in
  // which the counter goes from 10 to 11.
  log.Clear();
  Frames(1);
  EXPECT_EQ(Updates(host), 11);
  EXPECT_EQ(log.Count(LogType::Exception), 0u);
}

}  // namespace
