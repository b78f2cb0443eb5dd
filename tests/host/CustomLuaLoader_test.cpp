/*
 * Checks how script names become script text. CustomLuaLoader and MiddleApi read core scripts from
 * the packaged Lua folder, and MiddleApi also serves scripts that LuaFileManager unpacked from an
 * archive. The fixture clears that singleton's store around each test, so unpacked scripts do not
 * carry over, and the tests then read through C++ calls, Lua's require or the bound classes.
 */
#include "host/CustomLuaLoader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/lua/lua_state.h"
#include "engine/zip/zip_writer.h"
#include "host/LuaFileManager.h"
#include "host/MiddleApi.h"
#include "host/PathHelper.h"
#include "host/lua_ScriptBridge.h"
#include "host_folders.h"

namespace fs = std::filesystem;
using engine::LogType;

namespace {

using hosttest::WriteFile;

class ScriptFilesTest : public hosttest::HostFoldersTest {
protected:
  void SetUp() override {
    HostFoldersTest::SetUp();
    LuaFileManager::ResetForTests();
  }
  void TearDown() override {
    LuaFileManager::ResetForTests();
    HostFoldersTest::TearDown();
  }
  // The folder in which the loader looks for core scripts, so test files go here.
  fs::path CoreFolder() const { return root_ / "packaged" / "Lua"; }
};

TEST_F(ScriptFilesTest, LoaderReadsCoreScriptsAndAppendsTheSuffixToOtherNames) {
  WriteFile(CoreFolder() / "scriptcore.lua", "core");
  WriteFile(CoreFolder() / "main.lua", "core main");
  WriteFile(CoreFolder() / "tolua" / "event.lua", "event");
  // Both files exist on purpose: the text that comes back shows which name was opened. Asking for
  // other.lua opens other.lua.lua.
  WriteFile(CoreFolder() / "other.lua.lua", "doubled");
  WriteFile(CoreFolder() / "other.lua", "single");

  struct Case {
    const char* name;
    bool found;
    const char* text;
  };
  const Case cases[] = {
      {"scriptcore.lua", true, "core"},
      {"main.lua", true, "core main"},
      {"tolua/event", true, "event"},
      {"other.lua", true, "doubled"},  // only the two names above keep their suffix
      {"missing", false, ""},
  };
  CustomLuaLoader loader;
  for (const Case& c : cases) {
    // Preset so that a miss also proves the output text is left alone.
    std::string text = "untouched";
    EXPECT_EQ(loader.ReadFile(c.name, text), c.found) << c.name;
    EXPECT_EQ(text, c.found ? c.text : "untouched") << c.name;
  }
}

TEST_F(ScriptFilesTest, LoaderIsCurrentWhileItLivesAndServesRequire) {
  WriteFile(CoreFolder() / "tolua" / "event.lua", "return { name = 'event' }");
  {
    CustomLuaLoader loader;
    EXPECT_EQ(engine::lua::ScriptLoader::Current(), &loader);
    // Declared after the loader and therefore destroyed before it, so the state never outlives the
    // loader that serves it.
    engine::lua::LuaState state;
    state.OpenLibs();
    // require turns the dot into a folder separator, so this reaches tolua/event.lua.
    EXPECT_EQ(state.DoString<std::string>("return require('tolua.event').name"), "event");
  }
  EXPECT_EQ(engine::lua::ScriptLoader::Current(), nullptr);
}

TEST_F(ScriptFilesTest, CoreScriptNamesCannotLeaveTheirFolder) {
  // The file really exists one level above the core folder, so "../secret.lua" would find it if
  // the name were not refused.
  WriteFile(root_ / "packaged" / "secret.lua", "secret");
  for (const char* name : {"../secret.lua", "/etc/hosts", "a\\..\\..\\secret.lua", ""}) {
    engine::LogCapture log;
    EXPECT_FALSE(MiddleApi::GetFileDataFromByte(name).has_value()) << name;
    EXPECT_TRUE(log.Has(LogType::Error, std::string("refused core script file name: ") + name)) << name;
  }
}

TEST_F(ScriptFilesTest, ScriptsReachTheArchiveThroughMiddleApi) {
  auto writer = engine::zip::ZipWriter::ToMemory("");
  // Scripts are asked for without the leading Luas/ of their archive entry.
  writer.AddFile("Luas/ui/panel.lua", std::string_view("return 'panel'"));
  ASSERT_TRUE(LuaFileManager::GetInstance()->UnzipLuaFiles(writer.Finish(), ""));

  engine::lua::LuaState state;
  state.OpenLibs();
  BindScriptBridgeClasses(state);
  // getFileDataFromScript accepts both separators, hasScriptFile just the slash. tostring is
  // needed because table.concat rejects nil and booleans.
  EXPECT_EQ(state.DoString<std::string>(R"(
    return table.concat({
      MiddleApi.getFileDataFromScript("ui/panel.lua"),
      MiddleApi.getFileDataFromScript("ui\\panel.lua"),
      tostring(MiddleApi.getFileDataFromScript("none.lua")),
      tostring(MiddleApi.hasScriptFile("ui/panel.lua")),
      tostring(MiddleApi.hasScriptFile("ui\\panel.lua")),
      tostring(MiddleApi.GetInstance() == MiddleApi.GetInstance()),
    }, " "))",
                                                "bridge"),
            "return 'panel' return 'panel' nil true false true");
}

}  // namespace
