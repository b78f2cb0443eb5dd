// The host's development operations: the log collector, the debugger hook and the action-file
// tool, which renews the host's script state and runs the game scripts from the data folder.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/lua/lua_state.h"
#include "engine/core/settings.h"
#include "engine/zip/zip_writer.h"
#include "host/GameInit.h"
#include "host/LuaFileManager.h"
#include "host_folders.h"
#include "tests/support/engine_world.h"

namespace {

using engine::LogType;

// Locks the archive with the password taken from the settings and puts the scripts under Luas/, in
// the order given.
std::vector<std::uint8_t> ScriptArchive(const std::vector<std::pair<std::string, std::string>>& scripts) {
  auto writer = engine::zip::ZipWriter::ToMemory(engine::Settings::LuasZipPassword(), 6);
  for (const auto& [name, text] : scripts) writer.AddFile("Luas/" + name, std::string_view(text));
  return writer.Finish();
}

class GameInitDevTools : public hosttest::HostFoldersTest {
protected:
  void SetUp() override {
    HostFoldersTest::SetUp();
    testsupport::ResetEngine();
    LuaFileManager::ResetForTests();
    // The component belongs to its GameObject, so host_ is valid until the object is destroyed or
    // the engine is reset.
    host_ = engine::GameObject::Create("GameLoader")->AddComponent<GameInit>();
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    testsupport::ResetEngine();
    LuaFileManager::ResetForTests();
    HostFoldersTest::TearDown();
  }
  // The packaged script archive holding myrequire.lua and main.lua.
  void Scripts(const std::string& myrequire, const std::string& main) {
    hosttest::WriteFile(root_ / "packaged" / "Luas.zip", ScriptArchive({{"myrequire.lua", myrequire}, {"main.lua", main}}));
  }

  GameInit* host_ = nullptr;
};

TEST_F(GameInitDevTools, GenActionJsonRunsTheScriptsInANewStateAndCollectsTheLog) {
  // A mark in the old state; its absence later shows that the state was renewed and not reused.
  host_->luaState()->DoString("old_state_marker = 1", "probe");
  // myrequire.lua creates the list and main.lua appends to it, so the result shows both that the
  // two ran and in which order. Run first, main.lua would fail on the missing table.
  Scripts("loaded = { 'myrequire' }", R"(
    table.insert(loaded, 'main')
    function out_action_file(path)
      local json = require('cjson')
      return json.encode({ order = table.concat(loaded, ',') }) .. ' ' .. path
    end)");

  engine::LogCapture log;
  const std::string text = host_->GenActionJson();

  const std::string folder = (root_ / "data" / "Logic" / "Luas").string();
  // The JSON comes from the script; the part behind the space is the path argument the host
  // passed, the script folder with a final slash.
  EXPECT_EQ(text, R"({"order":"myrequire,main"} )" + folder + "/")
      << testing::PrintToString(log.Messages(LogType::Error));
  EXPECT_TRUE(log.Has(LogType::Log, "GenActionJson"));
  // The host points at the new state: the old one's globals are gone.
  EXPECT_TRUE(host_->luaState()->DoString<bool>("return old_state_marker == nil and out_action_file ~= nil", "probe"));
  // The game-script folders lead the search path.
  const std::string path = host_->luaState()->DoString<std::string>("return package.path", "probe");
  EXPECT_EQ(path.rfind(folder + "/?.lua;" + folder + "/?/init.lua;" + folder + "/?/?.lua;", 0), 0u) << path;
  // From now on every log line is collected, each ended by CR LF.
  host_->strLog.clear();
  engine::Debug::Log("one");
  engine::Debug::LogWarning("two");
  // The collector keeps the bare message: a warning looks the same as a plain line.
  EXPECT_EQ(host_->strLog, "one\r\ntwo\r\n");
}

TEST_F(GameInitDevTools, GenActionJsonFailuresAreAnErrorLineAndAnEmptyText) {
  struct Case {
    const char* name;
    const char* main;
    const char* expectedError;
  };
  // The cases fail at different steps: looking up the function after main.lua ran, running
  // main.lua, and calling the function.
  const Case cases[] = {
      {"no out_action_file", "x = 1", "function not found: out_action_file"},
      {"script error", "error('broken main')", "broken main"},
      {"function raises", "function out_action_file() error('no actions') end", "no actions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the script store, so the case runs its own archive and not the scripts unpacked for
    // the previous one.
    LuaFileManager::ResetForTests();
    Scripts("", c.main);
    engine::LogCapture log;
    EXPECT_EQ(host_->GenActionJson(), "");
    EXPECT_TRUE(log.HasContaining(LogType::Error, c.expectedError));
    // This line marks success, so a failed run must not write it.
    EXPECT_FALSE(log.Has(LogType::Log, "GenActionJson"));
    // The host still has a usable state afterwards.
    ASSERT_NE(host_->luaState(), nullptr);
    EXPECT_EQ(host_->luaState()->DoString<int>("return 1 + 1", "probe"), 2);
  }
}

TEST_F(GameInitDevTools, TheCollectorLeavesTheLogAtQuitAndWithTheHost) {
  Scripts("", "function out_action_file() return '' end");
  host_->GenActionJson();
  // A nonzero listener shows that the collector is attached; 0 means that none is.
  ASSERT_NE(host_->strLogListener, 0u);
  // Quit hooks run after the behaviours' OnApplicationQuit and before the objects go.
  std::uint64_t listenerAtQuit = 1;
  // Both start values differ from the expected ones, so the test fails if the hook never runs.
  std::string collectedAfterQuit = "?";
  // The hook captures locals by reference, which holds because Shutdown runs it inside this test.
  // The host still exists at that moment and may be read.
  engine::FrameDriver::AddQuitHook([&] {
    listenerAtQuit = host_->strLogListener;
    // Emptied first, so whatever is found afterwards can only come from a collector that is still
    // attached.
    host_->strLog.clear();
    engine::Debug::Log("after quit");
    collectedAfterQuit = host_->strLog;
  });
  engine::FrameDriver::Shutdown();
  EXPECT_EQ(listenerAtQuit, 0u);
  EXPECT_EQ(collectedAfterQuit, "");
}

TEST_F(GameInitDevTools, AHostDestroyedWithoutQuittingLeavesTheLog) {
  Scripts("", "function out_action_file() return '' end");

  // Attaches the collector, which destroying the object below must remove without the help of a
  // quit.
  host_->GenActionJson();
  engine::DestroyImmediate(host_->gameObject());
  host_ = nullptr;
  engine::Debug::Log("after destroy");  // ASan reports a use after free if the collector stayed
}

TEST_F(GameInitDevTools, ConnectionEmmyLuaCallsTheScriptAndSaysNoDebuggerAttaches) {
  // Adds 1 per call plus the number of arguments, so the expected 1 means exactly one call with no
  // arguments.
  host_->luaState()->DoString("calls = 0; function connect_emmylua(...) calls = calls + 1 + select('#', ...) end", "probe");
  engine::LogCapture log;
  host_->ConnectionEmmyLua();
  EXPECT_EQ(host_->luaState()->DoString<int>("return calls", "probe"), 1);
  EXPECT_TRUE(log.HasContaining(LogType::Warning, "no debugger attaches"));

  host_->luaState()->DoString("function connect_emmylua() error('socket refused') end", "probe");
  // Drops the lines of the previous call, so the next check sees this call alone.
  log.Clear();
  // A script error ends here as a log line; an exception would fail the test.
  host_->ConnectionEmmyLua();
  EXPECT_TRUE(log.HasContaining(LogType::Error, "socket refused"));

  // Setting the global to nil removes the function, which gives the lookup failure instead of a
  // script error.
  host_->luaState()->DoString("connect_emmylua = nil", "probe");
  log.Clear();
  host_->ConnectionEmmyLua();
  EXPECT_TRUE(log.HasContaining(LogType::Error, "function not found: connect_emmylua"));
}

}  // namespace
