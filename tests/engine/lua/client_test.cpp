// The client behaviour: its start-up steps in order, the looper driving the per-frame events,
// the scene-loaded function, and the teardown that runs once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/engine_world.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/lua/lua.h"
#include "engine/lua/lua_client.h"
#include "engine/lua/lua_looper.h"

namespace {

using engine::FrameDriver;
using engine::GameObject;
using engine::LogCapture;
using engine::LogType;
using engine::lua::LuaClient;
using engine::lua::LuaFunction;
using engine::lua::LuaLooper;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string>& Steps() {
  static std::vector<std::string> steps;
  return steps;
}

// Records its steps; `prelude` runs at Bind, before the core scripts and the look-ups.
class TestClient : public LuaClient {
public:
  static inline std::string prelude;

protected:
  void InitLoader() override {
    Steps().push_back(engine::lua::ScriptLoader::Current() == nullptr ? "InitLoader" : "InitLoader(kept)");
    LuaClient::InitLoader();
  }
  void OpenLibs() override {
    Steps().push_back(luaState() != nullptr ? "OpenLibs" : "OpenLibs(no state)");
    LuaClient::OpenLibs();
  }
  void Bind() override {
    Steps().push_back(luaState()->Top() == 0 ? "Bind" : "Bind(stack not clear)");
    LuaClient::Bind();
    if (!prelude.empty()) luaState()->DoString(prelude, "prelude.lua");
  }
  void OnLoadFinished() override {
    Steps().push_back("OnLoadFinished");
    LuaClient::OnLoadFinished();
  }
};

class ClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    testsupport::ResetEngine();
    Steps().clear();
    TestClient::prelude.clear();
  }
  void TearDown() override {
    testsupport::ResetEngine();
    engine::lua::ScriptLoader::SetCurrent(nullptr);
  }

  // A current loader over the shipped core scripts, which the client keeps.
  TestClient* Start() {
    loader = std::make_unique<engine::lua::FileScriptLoader>(GAME_LUA_CORE_SCRIPTS_DIR);
    engine::lua::ScriptLoader::SetCurrent(loader.get());
    host = GameObject::Create("GameLoader");
    return host->AddComponent<TestClient>();
  }

  std::unique_ptr<engine::lua::FileScriptLoader> loader;
  GameObject* host = nullptr;
};

TEST_F(ClientTest, StartsInOrderAndLooksUpTheSceneLoadedFunction) {
  LogCapture log;
  TestClient* client = Start();
  EXPECT_THAT(Steps(), ElementsAre("InitLoader(kept)", "OpenLibs", "Bind", "OnLoadFinished"));
  EXPECT_EQ(LuaClient::Instance(), client);
  // The core scripts ran through the loader; no game script defines the scene-loaded function.
  EXPECT_TRUE(client->luaState()->DoString<bool>("return UpdateBeat ~= nil and coroutine.start ~= nil"));
  EXPECT_TRUE(log.Has(LogType::Error, "[LuaState] function not found: OnLevelWasLoaded"));
  EXPECT_FALSE(client->levelLoaded());
  ASSERT_NE(client->looper(), nullptr);
  EXPECT_EQ(client->looper()->gameObject(), host);
  EXPECT_EQ(log.Count(LogType::Error), 1u);
}

TEST_F(ClientTest, LooperFiresTheBeatsAndDrivesRoutines) {
  TestClient* client = Start();
  client->luaState()->DoString(R"(
    updates, lates, fixed, lastDt = 0, 0, 0, 0
    UpdateBeat:Add(function(dt) updates = updates + 1; lastDt = dt end)
    LateUpdateBeat:Add(function() lates = lates + 1 end)
    FixedUpdateBeat:Add(function(step) fixed = fixed + 1 end)
    done = false
    coroutine.start(function() coroutine.wait(0.25) done = true end))");
  engine::Time::set_fixedDeltaTime(0.1f);
  auto* state = client->luaState();
  FrameDriver::Step(0.1f);
  FrameDriver::Step(0.1f);
  EXPECT_FALSE(state->GetGlobal<bool>("done"));  // 0.2 s of 0.25
  FrameDriver::Step(0.1f);
  EXPECT_TRUE(state->GetGlobal<bool>("done"));
  EXPECT_EQ(state->GetGlobal<int>("updates"), 3);
  EXPECT_EQ(state->GetGlobal<int>("lates"), 3);
  EXPECT_GE(state->GetGlobal<int>("fixed"), 2);
  EXPECT_FLOAT_EQ(state->GetGlobal<float>("lastDt"), 0.1f);

  // A failing handler is logged with its message and the frames go on.
  LogCapture log;
  state->DoString("UpdateBeat:Add(function() error('handler broke') end)");
  FrameDriver::Step(0.1f);
  FrameDriver::Step(0.1f);
  EXPECT_EQ(state->GetGlobal<int>("updates"), 5);
  EXPECT_EQ(log.Count(LogType::Error), 2u);
  EXPECT_TRUE(log.HasContaining(LogType::Error, "handler broke"));
}

TEST_F(ClientTest, SceneLoadsReachTheScriptsUntilTeardown) {
  TestClient::prelude = "loaded = {} function OnLevelWasLoaded(name) loaded[#loaded + 1] = name end";
  TestClient* client = Start();
  ASSERT_TRUE(client->levelLoaded());
  engine::Scene* scene = engine::SceneManager::GetActiveScene();
  engine::SceneManager::sceneLoaded.Fire(scene, engine::LoadSceneMode::Single);
  EXPECT_EQ(client->luaState()->DoString<int>("return #loaded"), 1);
  client->Teardown();
  engine::SceneManager::sceneLoaded.Fire(scene, engine::LoadSceneMode::Single);  // no longer subscribed
  EXPECT_EQ(engine::SceneManager::sceneLoaded.Count(), 0u);
}

// Counts quit calls across the state's lifetime (the state is gone when it is checked).
int quitCalls = 0;
struct QuitProbe {
  static void Quit() { ++quitCalls; }
};

TEST_F(ClientTest, TeardownRunsOnceAndLeavesNothingBehind) {
  quitCalls = 0;
  TestClient* client = Start();
  engine::lua::ClassBuilder<QuitProbe>(*client->luaState(), "QuitProbe").Static("Quit", &QuitProbe::Quit).Commit();
  client->luaState()->DoString("function OnApplicationQuit() QuitProbe.Quit() end function f() end");
  LuaFunction held = client->luaState()->GetFunction("f");
  LuaLooper* looper = client->looper();
  ASSERT_NE(looper, nullptr);

  LogCapture log;
  client->Teardown();
  EXPECT_EQ(quitCalls, 1);
  EXPECT_EQ(client->luaState(), nullptr);
  EXPECT_EQ(LuaClient::Instance(), nullptr);
  EXPECT_FALSE(held.IsStateAlive());
  FrameDriver::Step(0.1f);  // the looper goes at the end of the frame and calls nothing meanwhile
  EXPECT_EQ(client->looper(), nullptr);
  EXPECT_EQ(host->GetComponent<LuaLooper>(), nullptr);

  // A second teardown (here through quitting and destroying the host) finds no state.
  FrameDriver::Shutdown();
  EXPECT_EQ(quitCalls, 1);
  EXPECT_EQ(log.Count(LogType::Error), 0u);
}

TEST_F(ClientTest, DestroyingTheHostTearsDown) {
  quitCalls = 0;
  TestClient* client = Start();
  engine::lua::ClassBuilder<QuitProbe>(*client->luaState(), "QuitProbe").Static("Quit", &QuitProbe::Quit).Commit();
  client->luaState()->DoString("function OnApplicationQuit() QuitProbe.Quit() end");
  engine::DestroyImmediate(host);
  EXPECT_EQ(quitCalls, 1);
  EXPECT_EQ(LuaClient::Instance(), nullptr);
  FrameDriver::Step(0.1f);
}

}  // namespace
