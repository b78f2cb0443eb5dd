// The scripted state machine on the real interpreter: the idle-to-attack run of NpcBase on a
// scripted game clock, and how it fails.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "devtests/NpcBase.h"
#include "devtests/lua_StateSystem.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/lua/lua_function.h"
#include "host/PathHelper.h"
#include "tests/support/game_world.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Each hook appends its name to the global `calls` of the machine's own Lua state.
constexpr const char* kIdle = R"(
calls = calls or {}
function get_state() return "idle" end
function on_enter() calls[#calls + 1] = "enter idle" end
function on_tick() calls[#calls + 1] = "tick idle" end
function on_exit() calls[#calls + 1] = "exit idle" end
)";
constexpr const char* kAttack = R"(
calls = calls or {}
function get_state_1() return "attack" end
function on_enter_1() calls[#calls + 1] = "enter attack" end
function on_tick_1() calls[#calls + 1] = "tick attack" end
function on_exit_1() calls[#calls + 1] = "exit attack" end
)";

class StateSystemTest : public testsupport::WorldTest {
protected:
  void SetUp() override {
    WorldTest::SetUp();
    root_ = testsupport::MakeTestFolder("devtests");
    PathHelper::SetFolders((root_ / "packaged").string(), (root_ / "packaged").string(), (root_ / "persistent").string());
  }
  void TearDown() override {
    WorldTest::TearDown();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void Files(const std::string& idle, const std::string& attack) {
    testsupport::WriteFile(root_ / "packaged/script/npc/npc_state_idle.lua", idle);
    testsupport::WriteFile(root_ / "packaged/script/npc/npc_state_attack.lua", attack);
  }
  static std::string Calls(StateSystem& machine) {
    return machine.Lua()->DoString<std::string>("return table.concat(calls or {}, ',')", "probe");
  }
  static void ClearCalls(StateSystem& machine) { machine.Lua()->DoString("calls = {}", "probe"); }

  fs::path root_;
};

TEST_F(StateSystemTest, NpcGoesFromIdleToAttackAfterThreeSecondsOfGameTime) {
  Files(kIdle, kAttack);
  engine::LogCapture log;
  engine::GameObject* npc = engine::GameObject::Create("Npc");
  auto* behaviour = npc->AddComponent<NpcBase>();
  testsupport::Frames(1, 0.5f);  // Start (enter idle) and the first tick
  ASSERT_NE(behaviour->stateSystem(), nullptr);
  StateSystem& machine = *behaviour->stateSystem();
  EXPECT_EQ(Calls(machine), "enter idle,tick idle");
  EXPECT_TRUE(log.Has(engine::LogType::Error, "====切换状态idle======"));
  EXPECT_TRUE(log.Has(engine::LogType::Error, "进入携程"));
  EXPECT_TRUE(log.Has(engine::LogType::Log, "idle"));

  testsupport::Frames(4, 0.5f);  // 2.5 s of game time: still idle
  EXPECT_EQ(machine.CurrState()->StateName(), "idle");
  ClearCalls(machine);
  testsupport::Frames(2, 0.5f);  // 3 s: the routine stage (after Update) switches
  EXPECT_EQ(machine.CurrState()->StateName(), "attack");
  EXPECT_EQ(Calls(machine), "tick idle,tick idle,exit idle,enter attack");
  testsupport::Frames(1, 0.5f);
  EXPECT_EQ(Calls(machine), "tick idle,tick idle,exit idle,enter attack,tick attack");
  EXPECT_TRUE(log.Has(engine::LogType::Error, "====切换状态attack======"));
  EXPECT_TRUE(log.Has(engine::LogType::Log, "attack"));

  // Back to idle: attack's one exit runs; idle had its enter and exit, so it runs nothing, and
  // from then on no switch calls Lua.
  ClearCalls(machine);
  machine.SwitchState("idle");
  EXPECT_EQ(Calls(machine), "exit attack");
  ClearCalls(machine);
  machine.SwitchState("attack");
  machine.SwitchState("idle");
  testsupport::Frames(2, 0.5f);
  EXPECT_EQ(Calls(machine), "");
  EXPECT_EQ(machine.CurrState()->StateName(), "idle");
}

TEST_F(StateSystemTest, SwitchingToTheCurrentStateRunsItsExitThenNothingMore) {
  Files(kIdle, kAttack);
  StateSystem machine;
  machine.Init();
  machine.SwitchState("idle");
  machine.SwitchState("idle");
  machine.CurrState()->OnTick();
  EXPECT_EQ(Calls(machine), "enter idle,exit idle");
}

struct FailureCase {
  const char* name;
  const char* idle;
  const char* attack;
  bool initThrows;
  int states;                 // after Init
  const char* firstName;      // the state filed under "idle", or "" when none
  const char* logLine;        // an error line expected after SwitchState("idle"), or ""
};

class StateSystemFailure : public StateSystemTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StateSystemFailure, Case) {
  const FailureCase& c = GetParam();
  if (c.idle != nullptr) Files(c.idle, c.attack);
  engine::LogCapture log;
  StateSystem machine;
  if (c.initThrows) {
    EXPECT_THROW(machine.Init(), engine::ScriptError);
    return;
  }
  ASSERT_NO_THROW(machine.Init());
  EXPECT_EQ(machine.StateCount(), static_cast<std::size_t>(c.states));
  machine.SwitchState("idle");
  if (std::string(c.firstName).empty()) {
    EXPECT_EQ(machine.CurrState(), nullptr);
  } else {
    ASSERT_NE(machine.CurrState(), nullptr);
    EXPECT_EQ(machine.CurrState()->StateName(), c.firstName);
  }
  if (*c.logLine != '\0') {
    EXPECT_TRUE(log.Has(engine::LogType::Error, c.logLine)) << c.logLine;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StateSystemFailure,
    ::testing::Values(
        // Both name functions missing: both "None", the second replaces the first.
        FailureCase{"names_missing", "function on_enter() end", "function on_enter_1() end", false, 1, "",
                    "========idle状态不存在======="},
        FailureCase{"name_missing_logs_the_lookup", "function on_enter() end", "function on_enter_1() end", false, 1, "",
                    "[LuaState] function not found: get_state"},
        // No files at all: empty chunks, one "None" state.
        FailureCase{"files_missing", nullptr, nullptr, false, 1, "", "========idle状态不存在======="},
        FailureCase{"name_not_a_string", "function get_state() return 7 end", "", true, 0, "", ""},
        FailureCase{"script_error", "error('broken')", "", true, 0, "", ""},
        FailureCase{"hooks_missing", "function get_state() return 'idle' end", "function get_state_1() return 'attack' end",
                    false, 2, "idle", "[LuaState] function not found: on_enter"}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

TEST_F(StateSystemTest, AHookThatRaisesEndsTheSwitchAndTheMachineStaysUsable) {
  Files("function get_state() return 'idle' end function on_enter() error('enter failed') end\n"
        "function on_tick() ticks = (ticks or 0) + 1 end",
        kAttack);
  StateSystem machine;
  machine.Init();
  EXPECT_THROW(machine.SwitchState("idle"), engine::lua::LuaException);
  EXPECT_EQ(machine.CurrState(), nullptr);
  // The enter function was released with its one call; a second switch enters without Lua.
  machine.SwitchState("idle");
  ASSERT_NE(machine.CurrState(), nullptr);
  machine.CurrState()->OnTick();
  EXPECT_EQ(machine.Lua()->DoString<int>("return ticks", "probe"), 1);
  machine.SwitchState("attack");
  EXPECT_EQ(machine.CurrState()->StateName(), "attack");
}

TEST_F(StateSystemTest, TheMachineHasItsOwnLuaStateWithoutTheSystemsClasses) {
  Files(kIdle, kAttack);
  StateSystem machine;
  machine.Init();
  EXPECT_TRUE(machine.Lua()->DoString<bool>("return NetworkManager == nil and APP == nil and EventManager == nil", "probe"));
  EXPECT_TRUE(machine.Lua()->DoString<bool>("return type(string.format) == 'function'", "probe"));
}

}  // namespace
