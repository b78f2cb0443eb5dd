/*
 * Tests the registry through which C++ raises events as Lua functions. AddLuaFunc and GetFunction
 * fill luaFuncDict; the plain CallLuaFunc overloads look there alone and let script errors out,
 * while the form with an explicit template argument also finds script globals and turns failures
 * into log lines. The fixture gives each test a new Lua state whose recorder keeps the received
 * arguments in a global, and hands that state to EventManager. One test takes the state of a live
 * LuaClient instead.
 */
#include "tests/support/engine_world.h"
#include "host/EventManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/lua/class_builder.h"
#include "engine/lua/lua_client.h"
#include "engine/lua/lua_state.h"
#include "engine/lua/script_loader.h"
#include "host/EventNames.h"

namespace fs = std::filesystem;
using engine::LogType;

namespace {

// Written by the plain calls, with the name directly after it. The template form words its miss
// differently: the name, then "===>function not found".
const std::string kNotFound = "CallLuaFunction错误:没有找到 ";

// Every script function below writes what it received into the global `got`: the argument count
// and each argument as type:value.
constexpr const char* kRecorder = R"(
  got = nil
  local function describe(...)
    local parts = { tostring(select('#', ...)) }
    for i = 1, select('#', ...) do
      local v = select(i, ...)
      local t = type(v)
      if t == "userdata" then parts[#parts + 1] = "userdata:" .. tostring(not IsNull(v))
      elseif t == "number" and v ~= math.floor(v) then parts[#parts + 1] = string.format("number:%.2f", v)
      else parts[#parts + 1] = t .. ":" .. tostring(v) end
    end
    return table.concat(parts, " ")
  end
  function record(...) got = describe(...) end
  function fails(msg) error("bad " .. tostring(msg)) end
)";

class EventManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    EventManager::ResetForTests();
    state_ = std::make_unique<engine::lua::LuaState>();
    state_->OpenLibs();
    state_->DoString(kRecorder, "recorder");
    EventManager::SetScriptStateForTests(state_.get());
  }
  // The registry holds functions that belong to state_, so it is emptied and detached before the
  // state is destroyed.
  void TearDown() override {
    EventManager::ResetForTests();
    EventManager::SetScriptStateForTests(nullptr);
    state_.reset();
  }

  EventManager& events() { return *EventManager::GetInstance(); }
  engine::lua::LuaFunction Fn(const char* name) { return state_->GetFunction(name); }
  // tostring makes an unset got read as "nil", which the tests use to show that nothing was
  // called.
  std::string Got() { return state_->DoString<std::string>("return tostring(got)"); }

  std::unique_ptr<engine::lua::LuaState> state_;
};

TEST_F(EventManagerTest, EachArgumentListReachesTheScript) {
  // The class has to be known to the state before a GameObject can be passed to a script as
  // userdata.
  engine::lua::ClassBuilder<engine::GameObject>(*state_, "GameObject").Commit();
  auto object = engine::GameObject::CreateDetached("relay");
  struct Case {
    const char* label;
    std::function<void(EventManager&)> raise;
    const char* received;
  };
  // A text literal must arrive as a string: C++ prefers turning a const char* into bool over
  // building a string class, so a missing overload would show up as boolean:true. A null object
  // still counts as an argument. The recorder gives two decimals to fractions alone, hence
  // number:1.50 but number:0.
  const std::vector<Case> cases = {
      {"none", [](EventManager& e) { e.CallLuaFunc("cb"); }, "0"},
      {"bool", [](EventManager& e) { e.CallLuaFunc("cb", false); }, "1 boolean:false"},
      {"text literal", [](EventManager& e) { e.CallLuaFunc("cb", "success"); }, "1 string:success"},
      {"text", [](EventManager& e) { e.CallLuaFunc("cb", std::string("pong")); }, "1 string:pong"},
      {"two texts", [](EventManager& e) { e.CallLuaFunc("cb", "body", "data"); }, "2 string:body string:data"},
      {"two ints", [](EventManager& e) { e.CallLuaFunc("cb", 7, -3); }, "2 number:7 number:-3"},
      {"int and text", [](EventManager& e) { e.CallLuaFunc("cb", 7, "Wall"); }, "2 number:7 string:Wall"},
      {"int and two texts", [](EventManager& e) { e.CallLuaFunc("cb", 7, "Wall", "w1"); }, "3 number:7 string:Wall string:w1"},
      {"int", [](EventManager& e) { e.CallLuaFunc("cb", 2147483647); }, "1 number:2147483647"},
      {"text and object", [&](EventManager& e) { e.CallLuaFunc("cb", "3", object.get()); }, "2 string:3 userdata:true"},
      {"text and no object", [](EventManager& e) { e.CallLuaFunc("cb", "3", nullptr); }, "2 string:3 nil:nil"},
      {"int and three floats", [](EventManager& e) { e.CallLuaFunc("cb", 4, 1.5f, -2.25f, 0.0f); },
       "4 number:4 number:1.50 number:-2.25 number:0"},
  };
  events().AddLuaFunc("cb", Fn("record"));
  for (const Case& c : cases) {
    // Without this, a call that never arrives could pass on the previous case's value.
    state_->DoString("got = nil");
    engine::LogCapture log;
    c.raise(events());
    EXPECT_EQ(Got(), c.received) << c.label;
    EXPECT_TRUE(log.entries().empty()) << c.label;
  }
}

TEST_F(EventManagerTest, UnknownOrEmptyNamesOnlyWriteTheNotFoundLine) {
  // "empty" is registered the way the game start registers a name the scripts do not define.
  events().AddLuaFunc("empty", Fn("not_defined"));
  for (const char* name : {"never_registered", "empty"}) {
    engine::LogCapture log;
    EXPECT_NO_THROW(events().CallLuaFunc(name));
    EXPECT_NO_THROW(events().CallLuaFunc(name, 1, 2));
    EXPECT_NO_THROW(events().CallLuaFunc(name, "text"));
    // An entry with an empty function counts as missing. Three calls through different overloads
    // give three equal lines.
    EXPECT_EQ(log.Messages(LogType::Error), std::vector<std::string>(3, kNotFound + name)) << name;
  }
}

TEST_F(EventManagerTest, PlainCallsNeverLookTheNameUpInTheScripts) {
  engine::LogCapture log;
  // record exists as a script global but was not registered, so the call must miss.
  events().CallLuaFunc("record", 1);
  EXPECT_EQ(Got(), "nil");
  EXPECT_EQ(log.Messages(LogType::Error), std::vector<std::string>{kNotFound + "record"});
  // The failed lookup leaves no entry behind.
  EXPECT_EQ(events().luaFuncDict.count("record"), 0u);
}

TEST_F(EventManagerTest, NameTextReusedInPlaceRaisesWhatItNowSays) {
  state_->DoString("function first() got = 'first' end function other() got = 'other' end");
  events().AddLuaFunc("first", Fn("first"));
  events().AddLuaFunc("other", Fn("other"));
  char name[] = "first";
  // The view points into the array, so the address stays the same while the text changes. A lookup
  // remembered by address would raise the old function.
  events().CallLuaFunc(std::string_view(name));
  EXPECT_EQ(Got(), "first");
  std::memcpy(name, "other", 5);  // same storage, new text
  events().CallLuaFunc(std::string_view(name));
  EXPECT_EQ(Got(), "other");
  // The three names have five letters each, so copying five bytes keeps both the length and the
  // closing zero.
  std::memcpy(name, "nokey", 5);
  engine::LogCapture log;
  events().CallLuaFunc(std::string_view(name));
  EXPECT_EQ(Got(), "other");
  EXPECT_TRUE(log.Has(LogType::Error, kNotFound + "nokey"));
}

TEST_F(EventManagerTest, ScriptErrorReachesTheRaiserAndTheRegistryStaysUsable) {
  events().AddLuaFunc("cb", Fn("fails"));
  try {
    events().CallLuaFunc("cb", "input");
    FAIL() << "expected the script error";
  } catch (const engine::lua::LuaException& e) {
    // Lua's error() puts the script position in front of the message, so the text is searched for
    // rather than compared.
    EXPECT_NE(std::string(e.what()).find("bad input"), std::string::npos) << e.what();
  }
  // The call has to leave the Lua stack balanced even when it ends in an exception.
  EXPECT_EQ(state_->Top(), 0);

  events().AddLuaFunc("cb", Fn("record"));  // replaces the failing entry
  events().CallLuaFunc("cb", 5);
  EXPECT_EQ(Got(), "1 number:5");
  // Adding a name again replaces its function; it does not create a second entry.
  EXPECT_EQ(events().luaFuncDict.size(), 1u);
}

TEST_F(EventManagerTest, GetFunctionCachesWhatItFindsAndWhatItMisses) {
  {
    engine::LogCapture log;
    EXPECT_TRUE(events().GetFunction("record"));
    EXPECT_FALSE(events().GetFunction("defined_later"));
    // The hit is silent and the miss writes one line.
    EXPECT_EQ(log.Count(LogType::Error), 1u);  // the binding layer's miss line, once
  }
  state_->DoString("function defined_later() got = 'late' end");
  engine::LogCapture log;
  // The function exists by now, but the remembered miss still answers, without a new search and so
  // without a line. Scripts must define a name before it is first asked for.
  EXPECT_FALSE(events().GetFunction("defined_later"));
  EXPECT_TRUE(log.entries().empty());

  // A name found through GetFunction is raised by the plain calls too.
  events().CallLuaFunc("record", true);
  EXPECT_EQ(Got(), "1 boolean:true");
  // To the plain call the remembered miss is an unknown name, so got keeps the value of the call
  // before.
  events().CallLuaFunc("defined_later");
  EXPECT_EQ(Got(), "1 boolean:true");
  EXPECT_TRUE(log.Has(LogType::Error, kNotFound + "defined_later"));
}

TEST_F(EventManagerTest, GetFunctionWithoutAScriptStateCachesNothing) {
  EventManager::SetScriptStateForTests(nullptr);
  {
    engine::LogCapture log;
    EXPECT_FALSE(events().GetFunction("record"));
    EXPECT_EQ(log.Messages(LogType::Error), std::vector<std::string>{"record===>no script state"});
  }
  EventManager::SetScriptStateForTests(state_.get());
  // Succeeds because the attempt without a state was not remembered, unlike a miss in a live
  // state.
  EXPECT_TRUE(events().GetFunction("record"));
}

TEST_F(EventManagerTest, GetFunctionLooksInTheCurrentClientsState) {
  // With no test state set, GetFunction turns to the current LuaClient.
  EventManager::SetScriptStateForTests(nullptr);
  const fs::path core = fs::temp_directory_path() / "eventmanager_core_scripts";
  fs::create_directories(core);
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the client reads it.
  std::ofstream(core / "scriptcore.lua") << "function from_client() return 1 end";
  testsupport::ResetEngine();
  {
    engine::lua::FileScriptLoader loader(core.string());
    engine::lua::ScriptLoader::SetCurrent(&loader);
    engine::GameObject* host = engine::GameObject::Create("GameLoader");
    host->AddComponent<engine::lua::LuaClient>();
    EXPECT_TRUE(events().GetFunction("from_client"));

    engine::DestroyImmediate(host);  // tears the client's state down
    engine::LogCapture log;
    // Uses a new name because from_client is already stored and would be answered without needing
    // a state.
    EXPECT_FALSE(events().GetFunction("after_teardown"));
    EXPECT_TRUE(log.Has(LogType::Error, "after_teardown===>no script state"));
  }
  testsupport::ResetEngine();
  fs::remove_all(core);
}

TEST_F(EventManagerTest, GenericCallFindsAnyGlobalAndSwallowsFailures) {
  {
    engine::LogCapture log;
    // The explicit template argument selects the generic form, which finds record although nobody
    // registered it.
    events().CallLuaFunc<std::string>("record", "MusicJump");
    EXPECT_EQ(Got(), "1 string:MusicJump");
    EXPECT_TRUE(log.entries().empty());
  }
  {
    engine::LogCapture log;
    EXPECT_NO_THROW(events().CallLuaFunc<std::string>("fails", "jump"));
    ASSERT_EQ(log.Count(LogType::Error), 1u);
    // rfind with start 0 compared to 0 tests for a prefix: the line begins with the function name
    // and the script's message follows.
    EXPECT_EQ(log.Messages(LogType::Error)[0].rfind("fails===>", 0), 0u);
    EXPECT_NE(log.Messages(LogType::Error)[0].find("bad jump"), std::string::npos);
  }
  {
    engine::LogCapture log;
    EXPECT_NO_THROW(events().CallLuaFunc<int>("AudioEvent", 1));
    EXPECT_TRUE(log.Has(LogType::Error, "AudioEvent===>function not found"));
  }
  // A nil argument is one argument.
  events().CallLuaFunc<std::nullptr_t>("record", nullptr);
  EXPECT_EQ(Got(), "1 nil:nil");
}

TEST_F(EventManagerTest, RegisteringTheTableThenRaisingAfterTheStateIsGone) {
  state_->DoString("function update_game() got = 'frame' end");
  for (const auto& entry : EventNames::All) events().AddLuaFunc(entry.value, state_->GetFunction(entry.value, false));
  // Names the script does not define are stored too, with an empty function. The sizes agree only
  // if the table's values are all different.
  EXPECT_EQ(events().luaFuncDict.size(), EventNames::All.size());

  events().CallLuaFunc(EventNames::CALLBACK_UPDATE_GAME);
  EXPECT_EQ(Got(), "frame");

  // The registry still holds functions of the closed state. Raising them must end in one error
  // line per call form, not in a crash.
  state_->Dispose();
  engine::LogCapture log;
  EXPECT_NO_THROW(events().CallLuaFunc(EventNames::CALLBACK_UPDATE_GAME));
  EXPECT_NO_THROW(events().CallLuaFunc<int>(EventNames::CALLBACK_GOLD, 10));
  EXPECT_EQ(log.Count(LogType::Error), 2u);
}

}  // namespace
