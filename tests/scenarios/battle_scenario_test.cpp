// The battle's first entities driven by scripts: combatants, an effect and an obstacle made
// through APP.FightManager on packed bundles, moved, and read back by id.

#include <gtest/gtest.h>

#include "battle/FightManager.h"
#include "engine/core/game_object.h"
#include "engine/pathfinding/astar_path.h"
#include "host/APP.h"
#include "presentation/CameraCtrl.h"
#include "tests/scenarios/scenario_fixture.h"

namespace {

using BattleScenario = scenario::HostScenarioTest;

TEST_F(BattleScenario, ScriptsCreateMoveAndReadBackTheirEntities) {
  UseScripts("battle");
  UseConfig();
  GameInit* host = Boot("Battle");
  ASSERT_NE(host, nullptr);

  testsupport::Frames(4);
  ASSERT_TRUE(APP::GameInit);
  // The director, made by the scripts at the game start, found the scene's rig itself.
  FightManager* fm = FightManager::GetInstance();
  ASSERT_NE(fm->cameraCtrl.get(), nullptr);
  EXPECT_EQ(fm->MemberDict.size(), 2u);
  EXPECT_EQ(fm->ObstacleDict.size(), 1u);
  EXPECT_EQ(fm->effectDict.size(), 1u);
  EXPECT_TRUE(Global<bool>(host, "check()"));
  EXPECT_EQ(fm->MemberDict.size(), 1u);

  // The obstacle moved with its cells: (-2, 0, 0) blocks the cells round x -3..-1, z -1..1.
  engine::GridGraph* grid = engine::AstarPath::active()->gridGraph();
  ASSERT_NE(grid, nullptr);
  EXPECT_FALSE(grid->IsWalkable(7, 9));
  EXPECT_TRUE(grid->IsWalkable(11, 9));
}

}  // namespace
