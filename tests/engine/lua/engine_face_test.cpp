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

// Game objects belong to the engine rather than to the script state, so the engine is reset on
// both sides of a test. TearDown runs before the members are destroyed, so that last reset happens
// while the state still exists.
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

  // The child is looked up before it is switched off. `activeSelf` goes through tostring because
  // Lua cannot concatenate a boolean, while the number from `childCount` joins as it is.
  EXPECT_EQ(state.DoString<std::string>(R"(
    local root = GameObject.Find("Root")
    local child = root.transform:Find("Child").gameObject
    child:SetActive(false)
    root.tag = "Player"
    return child.name .. "|" .. tostring(child.activeSelf) .. "|" .. root.transform.childCount .. "|" .. root.tag
  )"),
            "Child|false|1|Player");
  // The change made by the script shows on the C++ object, so the script worked on the object
  // itself and not on a copy.
  EXPECT_FALSE(child->activeSelf());
}

TEST_F(EngineFace, ADestroyedObjectGivesAScriptErrorNotACrash) {
  engine::GameObject::Create("Doomed");
  // A global keeps the reference between chunks; a local would be gone before the object is
  // destroyed.
  state.DoString("doomed = GameObject.Find('Doomed')");
  engine::DestroyImmediate(engine::GameObject::Find("Doomed"));
  EXPECT_TRUE(state.DoString<bool>("return IsNull(doomed)"));
  EXPECT_THAT(LuaErrorOf(state, "doomed:SetActive(true)"), HasSubstr("destroyed"));
}

// Touches a script queues go through the input stage like the device's: one change per frame,
// read back the next frames; a phase outside the enumeration is refused with a line.
TEST_F(EngineFace, ScriptedTouchesAreQueuedAndReadBackFrameByFrame) {
  engine::LogCapture log;
  state.DoString(R"(
    Input.QueueTouch(3, 0, 100, 200)
    Input.QueueTouch(3, 1, 130, 240)
    Input.QueueTouch(3, 3, 130, 240)
    Input.QueueTouch(3, 7, 0, 0)
    seen = {}
    function look()
      local t = Input.touchCount() > 0 and Input.GetTouch(0)
      seen[#seen + 1] = t and string.format("%d:%d@%g,%g+%g,%g", t.fingerId, t.phase, t.x, t.y, t.deltaX, t.deltaY) or "none"
    end
  )");
  // The refusal is logged while queueing, before any frame has run, which leaves three touches in
  // the queue.
  EXPECT_TRUE(log.Has(LogType::Error, "Input.QueueTouch: phase 7 is not 0..4; the touch is dropped"));
  EXPECT_EQ(state.DoString<int>("return Input.touchCount()"), 0) << "nothing applies before the input stage";
  // Three queued changes need three frames, and the fourth shows that the touch has gone after its
  // last phase.
  for (int i = 0; i < 4; ++i) {
    engine::FrameDriver::Step(1.0f / 60.0f);
    state.DoString("look()");
  }
  // The deltas are differences from the frame before: (130,240) - (100,200) gives 30,40, and the
  // last change keeps the position, so it reads 0,0.
  EXPECT_EQ(state.DoString<std::string>("return table.concat(seen, ' ')"),
            "3:0@100,200+0,0 3:1@130,240+30,40 3:3@130,240+0,0 none");
}

}  // namespace
