// Which per-frame hook runs when, in one frame of the running game: the order docs/hooks.md
// gives, pinned.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/delegate.h"
#include "engine/core/frame_driver.h"
#include "host/APP.h"
#include "host/EventManager.h"
#include "host/GameInit.h"
#include "host/GameLoop.h"
#include "host/ZEKApplication.h"
#include "tests/scenarios/scenario_fixture.h"

namespace {

class FrameHooks : public scenario::HostScenarioTest {
protected:
  void SetUp() override {
    HostScenarioTest::SetUp();
    UseScripts("good");
    UseConfig();
  }
};

TEST_F(FrameHooks, RunInTheDocumentedOrderWithinAFrame) {
  ASSERT_NE(Boot(), nullptr);
  testsupport::Frames(1);  // the game start
  State().DoString(R"(
    beats = {}
    FixedUpdateBeat:Add(function() beats[#beats + 1] = "FixedUpdateBeat" end)
    UpdateBeat:Add(function() beats[#beats + 1] = "UpdateBeat" end)
    LateUpdateBeat:Add(function() beats[#beats + 1] = "LateUpdateBeat" end)
    function update_game() beats[#beats + 1] = "update_game" end
    function note(what) beats[#beats + 1] = what end
  )", "probe");
  // The callback table was filled at the game start: file the new "update_game" in it.
  APP::EventManager()->AddLuaFunc("update_game", State().GetFunction("update_game"));
  auto note = [this](const char* what) {
    return [this, what] { State().Call("note", std::string(what)); };
  };
  int key = 0;
  GameLoop::onFixedUpdate.Attach(engine::Delegate<>::Keyed(&key, note("GameLoop.onFixedUpdate")));
  GameLoop::onUpdate.Attach(engine::Delegate<>::Keyed(&key, note("GameLoop.onUpdate")));
  GameLoop::onLateUpdate.Attach(engine::Delegate<>::Keyed(&key, note("GameLoop.onLateUpdate")));
  ZEK::Application::GetInstance()->onUpdate.Attach(engine::Delegate<>::Keyed(&key, note("ZEK.Application.onUpdate")));

  engine::FrameDriver::Step(testsupport::kFrame);  // exactly one fixed step

  EXPECT_EQ(Global<std::string>("table.concat(beats, ' ')"),
            "GameLoop.onFixedUpdate FixedUpdateBeat GameLoop.onUpdate update_game UpdateBeat "
            "ZEK.Application.onUpdate GameLoop.onLateUpdate LateUpdateBeat");
}

}  // namespace
