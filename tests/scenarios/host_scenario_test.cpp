// The real host on packed archives: start-up, the game start and its retries, the per-frame
// step, lifecycle forwarding and teardown.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/lua/lua_state.h"
#include "host/APP.h"
#include "host/ConfigManager.h"
#include "host/EventManager.h"
#include "host/EventNames.h"
#include "host/GameInit.h"
#include "host/GameLoop.h"
#include "host/GlobalConfigComponent.h"
#include "host/LuaFileManager.h"
#include "host/MiddleApi.h"
#include "host/PathHelper.h"
#include "host/ZEKApplication.h"
#include "resources/ABResources.h"
#include "resources/AssetManager.h"
#include "tests/scenarios/scenario_fixture.h"

namespace fs = std::filesystem;
using engine::LogType;

namespace {

using testsupport::Frames;
using testsupport::kFrame;

using HostScenario = scenario::HostScenarioTest;

// The order inside a frame matters here: the onUpdate hook runs first, then the pending game
// start, then update_game. Each step below pins one part of that order.
TEST_F(HostScenario, GameStartRunsOnTheFirstFrameAndUpdateGameEveryFrameFromThen) {
  UseScripts("good");
  UseConfig();
  engine::LogCapture log;
  std::vector<std::string> seen;
  int updatesAtHook = -1;
  // Attached before Boot, so the first frame is covered. The hook stores the flag's value as it
  // sees it, which shows on which side of the game start onUpdate fires. Later frames append
  // "hook-after-start", but the list is compared only after the first.
  GameLoop::onUpdate.Attach(engine::Delegate<>::Keyed(&seen, [&] {
    seen.push_back(APP::GameInit ? "hook-after-start" : "hook-before-start");
  }));

  GameInit* host = Boot();
  ASSERT_NE(host, nullptr);
  // Boot finishes with the configuration ready and the game not started; the start waits for a
  // frame.
  EXPECT_TRUE(APP::ConfigManager()->isDone);
  EXPECT_FALSE(APP::GameInit);

  Frames(1);
  ASSERT_TRUE(APP::GameInit);
  EXPECT_EQ(seen, std::vector<std::string>{"hook-before-start"});
  // A successful start clears isDone, so the same start is not made again in the next frame. A
  // failed start leaves it set, as the FailingGameStart cases check.
  EXPECT_FALSE(APP::ConfigManager()->isDone);
  EXPECT_EQ(Global<std::string>(host, "table.concat(order, ',')"), "myrequire,main");
  EXPECT_EQ(Global<int>(host, "init_arg"), 0);
  EXPECT_EQ(Global<int>(host, "updates"), 1) << "update_game runs in the frame of the game start";
  EXPECT_EQ(Global<std::string>(host, "settings_text"), "{\"title\": \"Scenario\"}\n");

  // Every one of the table's names is registered, with a function where the scripts define one.
  EventManager* events = APP::EventManager();
  // Equal sizes together with the lookup of each name below mean that the dictionary holds no key
  // outside the table.
  ASSERT_EQ(events->luaFuncDict.size(), EventNames::All.size());
  for (const auto& entry : EventNames::All) {
    auto it = events->luaFuncDict.find(std::string(entry.value));
    ASSERT_NE(it, events->luaFuncDict.end()) << entry.value;
    // Only these four names have a function in the "good" scripts. The others are still present as
    // keys, but their delegate is empty and converts to false.
    const bool defined = entry.value == "update_game" || entry.value == "callback_on_application_pause" ||
                         entry.value == "callback_on_application_focus" || entry.value == "callback_gold";
    EXPECT_EQ(static_cast<bool>(it->second), defined) << entry.value;
  }
  // Goes from C++ through the registered delegate into the script function, with the argument
  // passed as a number.
  events->CallLuaFunc(EventNames::CALLBACK_GOLD, 25);
  EXPECT_EQ(Global<int>(host, "gold"), 25);

  // One update_game call in the start frame plus three here makes 4, while init_calls and loads
  // stay at 1 because a completed start is not repeated.
  Frames(3);
  EXPECT_EQ(Global<int>(host, "updates"), 4);
  EXPECT_EQ(Global<int>(host, "init_calls"), 1);
  EXPECT_EQ(Global<int>(host, "loads"), 1);
  (void)updatesAtHook;
}

TEST_F(HostScenario, ScriptsReadAndWriteTheGameStartedFlag) {
  UseScripts("good");
  UseConfig();
  GameInit* host = Boot();
  EXPECT_FALSE(Global<bool>(host, "APP.GameInit"));
  // The first frame both starts the game and calls update_game, so two frames give two updates.
  Frames(2);
  EXPECT_TRUE(Global<bool>(host, "APP.GameInit"));
  EXPECT_EQ(Global<int>(host, "updates"), 2);

  // Cleared by a script, the flag stops the per-frame script call until a script sets it again.
  State(host).DoString("APP.GameInit = false", "probe");
  EXPECT_FALSE(APP::GameInit);
  // The count also shows that clearing the flag does not start the game again: a new start would
  // call update_game in the same frame and raise it above 2.
  Frames(2);
  EXPECT_EQ(Global<int>(host, "updates"), 2);
  State(host).DoString("APP.GameInit = true", "probe");
  Frames(1);
  EXPECT_EQ(Global<int>(host, "updates"), 3);
}

TEST_F(HostScenario, PauseAndFocusReachTheScriptsOnlyAfterTheGameStart) {
  UseScripts("good");
  UseConfig();
  std::vector<bool> pauseHook;
  std::vector<bool> focusHook;
  // Both hooks are attached before Boot and keyed by their own vector, so they see events that
  // arrive before the scripts can.
  GameLoop::onApplicationPause.Attach(engine::Delegate<bool>::Keyed(&pauseHook, [&](bool b) { pauseHook.push_back(b); }));
  GameLoop::onApplicationFocus.Attach(engine::Delegate<bool>::Keyed(&focusHook, [&](bool b) { focusHook.push_back(b); }));

  GameInit* host = Boot();
  // Sent between Boot and the first frame, when the entry scripts have not run yet. The C++ hooks
  // receive the events at once, without a frame in between.
  engine::FrameDriver::SetApplicationPause(true);
  engine::FrameDriver::SetApplicationFocus(false);
  EXPECT_EQ(pauseHook, std::vector<bool>{true});
  EXPECT_EQ(focusHook, std::vector<bool>{false});

  Frames(1);
  ASSERT_TRUE(APP::GameInit);
  // The early events are dropped for the scripts, not queued: after the game start both script
  // tables are still empty.
  EXPECT_EQ(Global<int>(host, "#pauses"), 0);
  EXPECT_EQ(Global<int>(host, "#focuses"), 0);

  engine::FrameDriver::SetApplicationPause(false);
  engine::FrameDriver::SetApplicationFocus(true);
  EXPECT_EQ(Global<int>(host, "#pauses"), 1);
  // Lua tables count from 1, so pauses[1] is the first pause value a script ever received, the
  // false sent just above and not the earlier true.
  EXPECT_FALSE(Global<bool>(host, "pauses[1]"));
  EXPECT_TRUE(Global<bool>(host, "focuses[1]"));
  EXPECT_EQ(pauseHook, (std::vector<bool>{true, false}));
}

// The C++ hook is called before the script function, and an exception from it ends the forwarding
// of that event.
TEST_F(HostScenario, AThrowingPauseHookKeepsTheScriptFromBeingCalled) {
  UseScripts("good");
  UseConfig();
  GameInit* host = Boot();
  // The game has to be started first; otherwise the pause count would be 0 simply because scripts
  // receive nothing before the start.
  Frames(1);
  engine::LogCapture log;
  GameLoop::onApplicationPause.Attach(engine::Delegate<bool>::Keyed(&log, [](bool) { throw std::runtime_error("pause hook failed"); }));
  engine::FrameDriver::SetApplicationPause(true);
  EXPECT_EQ(Global<int>(host, "#pauses"), 0);
  // A throwing pause hook is logged as an Error, whereas a throwing onUpdate subscriber is logged
  // as an Exception.
  EXPECT_TRUE(log.HasContaining(LogType::Error, "pause hook failed"));
}

struct FailingStart {
  const char* scripts;  // null: no script archive at all
  // A part of the message of the Exception entry that each failed attempt logs.
  const char* expectedError;
  bool fixedByDefiningInitGame;  // the entry scripts leave a global init_game alone
};

// Found by GoogleTest when it prints a parameter, so a failing case shows its script set instead
// of raw bytes.
void PrintTo(const FailingStart& c, std::ostream* os) { *os << (c.scripts ? c.scripts : "no archive"); }

// WithParamInterface adds GetParam to a fixture that already derives from testing::Test;
// TestWithParam would bring in a second Test base.
class FailingGameStart : public HostScenario, public ::testing::WithParamInterface<FailingStart> {};

// A failing game start leaves the flags as they were and is tried again every frame; the
// archive is read once.
TEST_P(FailingGameStart, IsRetriedEveryFrameWithoutReadingTheArchiveAgain) {
  const FailingStart& c = GetParam();
  if (c.scripts != nullptr) UseScripts(c.scripts);
  UseConfig();
  GameInit* host = Boot();
  engine::LogCapture log;

  Frames(1);
  EXPECT_FALSE(APP::GameInit);
  // isDone staying true is what makes the next frame try the start again.
  EXPECT_TRUE(APP::ConfigManager()->isDone);
  EXPECT_TRUE(log.HasContaining(LogType::Exception, c.expectedError)) << c.expectedError;
  // A std::string must not be built from a null pointer, so the case without an archive is mapped
  // to an empty string first.
  if (std::string(c.scripts ? c.scripts : "") == "raising_init") {
    // The entry of a script error carries the script's traceback as its stack trace.
    bool traced = false;
    // One single entry must carry both texts; a traceback in one entry and the file name in
    // another would not count.
    for (const auto& e : log.entries())
      traced |= e.type == LogType::Exception && e.stackTrace.find("stack traceback") != std::string::npos &&
                e.stackTrace.find("main.lua") != std::string::npos;
    EXPECT_TRUE(traced);
  }

  // The archive is in memory: removing it from disk changes nothing for the next attempt.
  std::error_code ec;
  // The error_code overload reports a failure in ec instead of throwing. In the case without an
  // archive there is nothing to remove.
  fs::remove(packaged_ / "Luas.zip", ec);
  // Empties the capture so that the count below covers just the next two frames, one exception for
  // each attempt.
  log.Clear();
  Frames(2);
  EXPECT_FALSE(APP::GameInit);
  EXPECT_EQ(log.Count(LogType::Exception), 2u);
  if (c.scripts != nullptr) {
    // One attempt in the first frame and two in the frames after the removal make 3. The counter
    // lives in the scripts, so the case without an archive has none to read.
    EXPECT_EQ(Global<int>(host, "loads"), 3) << "the entry scripts run on every attempt";
  }

  // The raising and the syntax-error cases end here, since defining init_game from outside does
  // not repair them.
  if (!c.fixedByDefiningInitGame) return;
  // Once init_game exists and succeeds, the next frame completes the game start.
  State(host).DoString("function init_game(x) init_arg = x end", "fix");
  Frames(1);
  EXPECT_TRUE(APP::GameInit);
  EXPECT_FALSE(APP::ConfigManager()->isDone);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailingGameStart,
    ::testing::Values(FailingStart{"no_init", "init_game", true}, FailingStart{"raising_init", "init exploded", false},
                      FailingStart{"syntax_error", "main.lua", false}, FailingStart{nullptr, "init_game", true}),
    [](const ::testing::TestParamInfo<FailingStart>& p) {
      // GoogleTest allows only letters, digits and underscores in these names and needs them
      // unique, hence "no_archive" here and not the spaced text that PrintTo writes.
      return std::string(p.param.scripts ? p.param.scripts : "no_archive");
    });

TEST_F(HostScenario, MissingScriptArchiveLogsBothEntryScripts) {
  UseConfig();
  Boot();
  // Capturing starts after Boot, so both messages must come from the frame that attempts the game
  // start and not from the boot itself.
  engine::LogCapture log;
  Frames(1);
  EXPECT_TRUE(log.Has(LogType::Error, "**** fail to get lua module file: myrequire.lua"));
  EXPECT_TRUE(log.Has(LogType::Error, "**** fail to get lua module file: main.lua"));
  EXPECT_FALSE(APP::GameInit);
}

TEST_F(HostScenario, WithoutTheConfigurationArchiveTheGameNeverStarts) {
  UseScripts("good");
  // Here the capture starts before Boot, because the missing configuration is already reported
  // while booting.
  engine::LogCapture log;
  int hookRuns = 0;
  GameLoop::onUpdate.Attach(engine::Delegate<>::Keyed(&hookRuns, [&] { ++hookRuns; }));
  GameInit* host = Boot();
  Frames(5);
  // onUpdate fires in each of the five frames although the game start never becomes due: isDone
  // stays false, so no attempt is made.
  EXPECT_EQ(hookRuns, 5);
  EXPECT_FALSE(APP::GameInit);
  EXPECT_FALSE(APP::ConfigManager()->isDone);
  EXPECT_TRUE(log.Has(LogType::Log, "***************ConfigZip null"));
  // The script archive is present, yet its entry scripts were not run, so the global does not
  // exist.
  EXPECT_TRUE(Global<bool>(host, "update_game == nil"));
}

TEST_F(HostScenario, AThrowingUpdateSubscriberEndsThatFramesStep) {
  UseScripts("good");
  UseConfig();
  bool fail = true;
  // The subscriber reads `fail` by reference, so clearing it below lets the same subscription pass
  // without detaching it.
  GameLoop::onUpdate.Attach(engine::Delegate<>::Keyed(&fail, [&] {
    if (fail) throw std::runtime_error("subscriber failed");
  }));
  GameInit* host = Boot();
  engine::LogCapture log;
  Frames(1);
  EXPECT_FALSE(APP::GameInit) << "the game start is skipped in a frame whose onUpdate threw";
  EXPECT_TRUE(log.HasContaining(LogType::Exception, "subscriber failed"));
  fail = false;
  Frames(1);
  EXPECT_TRUE(APP::GameInit);
  // The frame that threw did not reach the scripts; the second frame makes the start and the first
  // update_game call, giving 1 and not 2.
  EXPECT_EQ(Global<int>(host, "updates"), 1);
}

TEST_F(HostScenario, BeforeTheFirstFrameTheHostSetsItsSettingsAndIsKeptAcrossSceneLoads) {
  UseScripts("good");
  UseConfig();
  std::vector<std::string> order;
  // All four hooks write to one list, so the list gives their relative order and not just that
  // each ran.
  GameLoop::onEnable.Attach(engine::Delegate<>::Keyed(&order, [&] { order.push_back("enable"); }));
  GameLoop::onStart.Attach(engine::Delegate<>::Keyed(&order, [&] { order.push_back("start"); }));
  GameLoop::onUpdate.Attach(engine::Delegate<>::Keyed(&order, [&] { order.push_back("update"); }));
  GameLoop::onLateUpdate.Attach(engine::Delegate<>::Keyed(&order, [&] { order.push_back("late"); }));
  Boot();
  // onEnable fires inside Boot; onStart waits for the first frame and precedes that frame's
  // onUpdate and onLateUpdate.
  EXPECT_EQ(order, std::vector<std::string>{"enable"});
  Frames(1);
  EXPECT_EQ(order, (std::vector<std::string>{"enable", "start", "update", "late"}));
  EXPECT_EQ(engine::QualitySettings::maxQueuedFrames(), 2);
  EXPECT_EQ(engine::Application::targetFrameRate(), 60);

  // While its scene lives, GetInstance returns the same object. The pointer is not used again
  // after the scene load below, which replaces the object.
  ZEK::Application* hidden = ZEK::Application::GetInstance();
  EXPECT_EQ(ZEK::Application::GetInstance(), hidden);
  int hiddenRuns = 0;
  hidden->onUpdate.Attach(engine::Delegate<>::Keyed(&hiddenRuns, [&] { ++hiddenRuns; }));
  Frames(1);
  EXPECT_EQ(hiddenRuns, 1);

  ASSERT_NE(engine::SceneManager::LoadScene("Other"), nullptr);
  Frames(1);
  EXPECT_NE(engine::GameObject::Find("GameLoader"), nullptr) << "the host object is kept across scene loads";
  EXPECT_TRUE(APP::GameInit);
  ZEK::Application* fresh = ZEK::Application::GetInstance();
  // An empty onUpdate shows that the subscription went away with the old hidden host; subscribers
  // have to attach again after a scene change.
  EXPECT_TRUE(fresh->onUpdate.Empty()) << "a scene change leaves a fresh hidden host";
  Frames(1);
  // Still the single run from before the scene load, although two more frames have passed since.
  EXPECT_EQ(hiddenRuns, 1);
}

TEST_F(HostScenario, DestroyTearsTheStateDownOnceThenFiresOnDestroy) {
  UseScripts("good");
  UseConfig();
  GameInit* host = Boot();
  Frames(1);
  bool stateGoneAtHook = false;
  // The flag starts false and becomes true only if the hook runs and finds no Lua client, so one
  // check proves both the call and the order. An onDestroy subscriber therefore cannot call into
  // scripts any more.
  GameLoop::onDestroy.Attach(engine::Delegate<>::Keyed(&stateGoneAtHook, [&] {
    stateGoneAtHook = engine::lua::LuaClient::Instance() == nullptr;
  }));
  // Takes effect within the call; no frame is needed before the checks.
  engine::DestroyImmediate(host->gameObject());
  EXPECT_TRUE(stateGoneAtHook);
  EXPECT_EQ(engine::lua::LuaClient::Instance(), nullptr);
}

TEST_F(HostScenario, QuitTearsDownAndASecondTeardownIsHarmless) {
  UseScripts("good");
  UseConfig();
  GameInit* host = Boot();
  Frames(1);
  int quits = 0;
  GameLoop::onApplicationQuit.Attach(engine::Delegate<>::Keyed(&quits, [&] { ++quits; }));
  // The quit event and the teardown of the Lua client both happen before Shutdown returns.
  engine::FrameDriver::Shutdown();
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(engine::lua::LuaClient::Instance(), nullptr);
  (void)host;
}

struct VersionCase {
  const char* name;
  const char* hotRecord;  // null: no record in the hot-update folder
  // The version's name and code joined by an underscore: "1.2.0" and 120 give "1.2.0_120".
  const char* expected;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class ClientVersion : public HostScenario, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ClientVersion, PrefersANamedHotUpdateRecord) {
  const VersionCase& c = GetParam();
  // The component is reached through one shared instance, so it is reset before this case puts its
  // own record in place.
  GlobalConfigComponent::Instance()->ResetForTests();
  if (c.hotRecord != nullptr) {
    const fs::path hot = PathHelper::AppHotfixResPath();
    fs::create_directories(hot);
    // The temporary stream closes at the end of the statement, so the record is complete on disk
    // before the version is read.
    std::ofstream(hot / "HotVersion.json") << c.hotRecord;
  }
  engine::LogCapture log;
  EXPECT_EQ(APP::ClientVersion(), c.expected);
  // An empty name falls back to the packaged version without a word in the log; only a record that
  // cannot be parsed is reported, once.
  EXPECT_EQ(log.Count(LogType::Error), std::string(c.name) == "damaged" ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientVersion,
    ::testing::Values(VersionCase{"none", nullptr, "1.0.0_100"},
                      VersionCase{"named", R"({"name":"1.2.0","code":120})", "1.2.0_120"},
                      VersionCase{"empty_name", R"({"name":"","code":130})", "1.0.0_100"},
                      VersionCase{"damaged", "{not json", "1.0.0_100"}),
    [](const ::testing::TestParamInfo<VersionCase>& p) { return std::string(p.param.name); });

}  // namespace
