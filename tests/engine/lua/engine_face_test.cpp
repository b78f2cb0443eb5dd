// The engine's object types as scripts see them, and print going to the engine log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/engine_world.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/lua/lua.h"
#include "lua_test_support.h"
#include "engine/modules/modules.h"

namespace {

using engine::LogType;
using engine::lua::LuaState;
using ::testing::HasSubstr;
using luatest::LuaErrorOf;

class EngineFace : public ::testing::Test {
protected:
  void SetUp() override {
    testsupport::ResetEngine();
    state.OpenLibs();
    engine::modules::BindScripts(state);
  }
  void TearDown() override { testsupport::ResetEngine(); }
  LuaState state;
};

TEST_F(EngineFace, PrintWritesOneLogLineOfTabJoinedValues) {
  engine::LogCapture log;
  state.DoString("print('a', 1, nil, true) print()");
  EXPECT_EQ(log.Messages(LogType::Log), (std::vector<std::string>{"a\t1\tnil\ttrue", ""}));
}

TEST_F(EngineFace, ScenesObjectsAreUsableFromScripts) {
  engine::GameObject* root = engine::GameObject::Create("Root");
  engine::GameObject* child = engine::GameObject::Create("Child");
  child->transform()->SetParent(root->transform(), false);

  EXPECT_EQ(state.DoString<std::string>(R"(
    local root = GameObject.Find("Root")
    local child = root.transform:Find("Child").gameObject
    child:SetActive(false)
    root.tag = "Player"
    return child.name .. "|" .. tostring(child.activeSelf) .. "|" .. root.transform.childCount .. "|" .. root.tag
  )"),
            "Child|false|1|Player");
  EXPECT_FALSE(child->activeSelf());
}

TEST_F(EngineFace, ADestroyedObjectGivesAScriptErrorNotACrash) {
  engine::GameObject::Create("Doomed");
  state.DoString("doomed = GameObject.Find('Doomed')");
  engine::DestroyImmediate(engine::GameObject::Find("Doomed"));
  EXPECT_TRUE(state.DoString<bool>("return IsNull(doomed)"));
  EXPECT_THAT(LuaErrorOf(state, "doomed:SetActive(true)"), HasSubstr("destroyed"));
}

}  // namespace
