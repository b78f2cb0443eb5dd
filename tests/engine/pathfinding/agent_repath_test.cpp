// The path agent searching again when the grid changes under its path.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/pathfinding/ai_path.h"
#include "engine/pathfinding/astar_path.h"
#include "tests/engine/pathfinding/agent_fixture.h"
#include "tests/support/engine_world.h"

namespace engine {
namespace {

class AgentRepathTest : public pathfindingtest::AgentFixture {
protected:
  void SetUp() override {
    AgentFixture::SetUp();
    agent->repathRate = 1000.0f;  // no periodic search within a test
  }
};

// A wall from z = 0 to z = 12 at x = 8 cuts the straight path from (1.5, 1.5) to (15.5, 1.5).
constexpr float kWallX = 8.0f;
const Vector3 kWallCentre(kWallX, 0.5f, 6.0f);
const Vector3 kWallSize(1.0f, 1.0f, 12.0f);

TEST_F(AgentRepathTest, AWallAcrossThePathIsWalkedRoundAtOnce) {
  agent->set_destination(Vector3(15.5f, 0.0f, 1.5f));
  ASSERT_TRUE(Run(15));
  const int searches = agent->searchCount();
  ASSERT_LT(agentObject->transform()->position().x, kWallX - 1.0f);

  graph->AddObstacle(kWallCentre, kWallSize);
  ASSERT_TRUE(Run(1));
  EXPECT_EQ(agent->searchCount(), searches + 1);  // in the frame of the change, not at the next period
  for (const Vector3& p : agent->path()) {
    const int cell = graph->NodeIndexAt(p);
    EXPECT_TRUE(cell >= 0 && graph->IsWalkable(cell)) << p.x << ", " << p.z;
  }
  EXPECT_TRUE(Run(400));  // never through the wall
  EXPECT_EQ(arrivals, 1);
  EXPECT_NEAR(agentObject->transform()->position().x, 15.5f, 0.25f);
  EXPECT_NEAR(agentObject->transform()->position().z, 1.5f, 0.25f);
}

TEST_F(AgentRepathTest, ChangesThatLeaveThePathClearOrComeWithSearchingOffStartNoSearch) {
  struct Case {
    std::string name;
    std::function<void(GridGraph&)> change;
    bool searchingOn;
  };
  const Case cases[] = {
      {"an obstacle away from the path", [](GridGraph& g) { g.AddObstacle(Vector3(10.0f, 0.5f, 15.0f), Vector3(4.0f)); }, true},
      {"a cell behind the walker", [](GridGraph& g) { g.SetWalkable(0, 0, false); }, true},
      {"a wall across with searching off", [](GridGraph& g) { g.AddObstacle(kWallCentre, kWallSize); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    agent->set_destination(Vector3(15.5f, 0.0f, 1.5f));
    Run(10);
    const int searches = agent->searchCount();
    agent->canSearch = c.searchingOn;
    c.change(*graph);
    Run(5);
    EXPECT_EQ(agent->searchCount(), searches);
  }
}

TEST_F(AgentRepathTest, AnOpeningGivesAShutInWalkerAPathInTheSameFrame) {
  // The destination's cell (15, 1) walled in on every side.
  for (int x = 14; x <= 16; ++x)
    for (int z = 0; z <= 2; ++z)
      if (x != 15 || z != 1) graph->SetWalkable(x, z, false);
  agent->set_destination(Vector3(15.5f, 0.0f, 1.5f));
  Run(30);
  const Vector3 stuck = agentObject->transform()->position();
  EXPECT_EQ(arrivals, 0);
  EXPECT_GT(15.5f - stuck.x, 0.9f);

  const int searches = agent->searchCount();
  graph->SetWalkable(14, 1, true);
  Run(1);
  EXPECT_EQ(agent->searchCount(), searches + 1);
  EXPECT_TRUE(Run(400));
  EXPECT_EQ(arrivals, 1);
}

}  // namespace
}  // namespace engine
