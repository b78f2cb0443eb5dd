// A touch path steers the player, a monster follows it on the grid round a wall and attacks, the
// clip event of the attack reaches the script and the blow knocks the player back.

#include <gtest/gtest.h>

#include <cmath>

#include "battle/FightManager.h"
#include "combatants/FightMember.h"
#include "engine/core/input.h"
#include "engine/pathfinding/astar_path.h"
#include "host/APP.h"
#include "tests/scenarios/scenario_fixture.h"

namespace {

using MotionScenario = scenario::HostScenarioTest;

TEST_F(MotionScenario, TheMonsterWalksRoundTheWallAttacksAndKnocksThePlayerBack) {
  UseScripts("motion");
  UseConfig();
  GameInit* host = Boot("Battle");
  ASSERT_NE(host, nullptr);
  testsupport::Frames(1);
  ASSERT_TRUE(APP::GameInit);
  FightManager* fm = FightManager::GetInstance();
  auto hero = fm->GetFightMember(1);
  auto monster = fm->GetFightMember(2);
  ASSERT_TRUE(hero && monster);
  engine::GridGraph* grid = engine::AstarPath::active()->gridGraph();
  ASSERT_NE(grid, nullptr);
  for (int x = 7; x <= 12; ++x) grid->SetWalkable(x, 11, false);  // a wall at z = 1..2 across x = -3..3

  // The drag: the finger goes down and moves 60 px to the right, held for a second.
  engine::Input::QueueTouch(0, engine::TouchPhase::Began, 500, 300);
  testsupport::Frames(1);
  engine::Input::QueueTouch(0, engine::TouchPhase::Moved, 560, 300);
  testsupport::Frames(60);
  engine::Input::QueueTouch(0, engine::TouchPhase::Ended, 560, 300);
  testsupport::Frames(2);
  const engine::Vector3 steered = hero->GetPosition();
  EXPECT_GT(steered.x, 2.0f) << "the player walked along the drag";
  EXPECT_NEAR(hero->GetMemberChild("Character")->transform()->eulerAngles().y, 90.0f, 2.0f) << "and turned to it";

  State(host).DoString("chase()", "test");
  bool crossedWall = false;
  for (int f = 0; f < 400 && !Global<bool>(host, "#events >= 4"); ++f) {
    testsupport::Frames(1);
    const int cell = grid->NodeIndexAt(monster->GetPosition());
    if (cell >= 0 && !grid->IsWalkable(cell)) crossedWall = true;
  }
  EXPECT_FALSE(crossedWall);
  EXPECT_EQ(Global<std::string>(host, "table.concat(events, ';')"),
            "touch ended;in reach:2;clip:2:Swing;knocked back");
  const engine::Vector3 before(Global<float>(host, "knockFrom.x"), 0.0f, Global<float>(host, "knockFrom.z"));
  testsupport::Frames(20);
  const engine::Vector3 after = hero->GetPosition();
  const engine::Vector3 m = monster->GetPosition();
  EXPECT_NEAR(std::hypot(after.x - before.x, after.z - before.z), 2.0f, 0.05f) << "knocked back 2 units";
  EXPECT_GT(std::hypot(after.x - m.x, after.z - m.z), std::hypot(before.x - m.x, before.z - m.z) + 1.5f)
      << "away from the monster";
}

}  // namespace
