/*
 * Checks the grid graph on its own, then the agent that walks over it. The grid tests build a
 * small graph, change its cells through obstacles, region updates or authored walkability, and
 * look at the resulting cells and paths; a found path is checked step by step against the walkable
 * cells. The agent tests use the fixture's 20 x 20 grid and advance the engine frame by frame, so
 * that searching, moving and the arrival callback run as they do in play. Captured logs show that
 * bad input is reported as well as refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/pathfinding/ai_path.h"
#include "engine/pathfinding/astar_path.h"
#include "engine/pathfinding/grid_graph.h"
#include "tests/engine/pathfinding/agent_fixture.h"
#include "tests/support/engine_world.h"

namespace engine {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::unique_ptr<GridGraph> Grid(int w = 10, int d = 10) {
  GridGraphSettings s;
  s.width = w;
  s.depth = d;
  return GridGraph::Create(s);
}

// Centre of a cell for the default grid, whose cells are 1 wide and start at the world origin:
// Cell(8, 1) is (8.5, 0, 1.5).
Vector3 Cell(int x, int z) { return Vector3(static_cast<float>(x) + 0.5f, 0.0f, static_cast<float>(z) + 0.5f); }

// Every step of the path goes to a walkable neighbour, and a diagonal step has both of its
// orthogonal neighbours walkable.
void ExpectSoundPath(const GridGraph& g, const GridPath& p) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(p.ok) << p.error;
  for (std::size_t i = 0; i < p.nodes.size(); ++i) {
    // Nodes are numbered row by row along x: with a width of 10, node 53 is x = 3, z = 5.
    const int x = p.nodes[i] % g.width(), z = p.nodes[i] / g.width();
    EXPECT_TRUE(g.IsWalkable(x, z)) << "node " << x << "," << z;
    if (i == 0) continue;
    const int px = p.nodes[i - 1] % g.width(), pz = p.nodes[i - 1] / g.width();
    ASSERT_LE(std::abs(x - px), 1);
    ASSERT_LE(std::abs(z - pz), 1);
    // From (1, 1) to (2, 2) the cells (2, 1) and (1, 2) must both be free.
    if (x != px && z != pz) {
      EXPECT_TRUE(g.IsWalkable(x, pz) && g.IsWalkable(px, z)) << "corner cut at " << x << "," << z;
    }
  }
}

bool Passes(const GridPath& p, int node) { return std::find(p.nodes.begin(), p.nodes.end(), node) != p.nodes.end(); }

TEST(GridGraphTest, PathGoesRoundAWallAndStraightOnceTheWallIsGone) {
  auto g = Grid();
  // A wall across x = 5 from z = 0 to z = 8; z = 9 stays open.
  const int wall = g->AddObstacle(Vector3(5.5f, 0.5f, 4.5f), Vector3(1.0f, 1.0f, 9.0f));
  ASSERT_NE(wall, 0);
  // The box spans x 5 to 6 and z 0 to 9. Cells it merely touches at an edge, such as (4, 4) and
  // (5, 9), stay free.
  for (int z = 0; z <= 8; ++z) EXPECT_FALSE(g->IsWalkable(5, z)) << z;
  EXPECT_TRUE(g->IsWalkable(5, 9));
  EXPECT_TRUE(g->IsWalkable(4, 4));
  GridPath round = g->FindPath(Cell(1, 1), Cell(8, 1));
  ExpectSoundPath(*g, round);
  EXPECT_TRUE(Passes(round, g->Index(5, 9)));
  EXPECT_EQ(round.vectorPath.back(), Cell(8, 1));

  ASSERT_TRUE(g->RemoveObstacle(wall));
  // A handle works once; removing it again must not lower the cells' counts a second time.
  EXPECT_FALSE(g->RemoveObstacle(wall));
  GridPath straight = g->FindPath(Cell(1, 1), Cell(8, 1));
  ExpectSoundPath(*g, straight);
  // Columns 1 to 8 of one row, both ends included.
  EXPECT_EQ(straight.nodes.size(), 8u);
}

TEST(GridGraphTest, OverlappingObstaclesFreeTheirCellsOnlyWhenBothAreGone) {
  auto g = Grid();
  const int a = g->AddObstacle(Vector3(3.0f, 0.5f, 3.0f), Vector3(2.0f, 1.0f, 2.0f));  // cells 2..3 x 2..3
  const int b = g->AddObstacle(Vector3(4.0f, 0.5f, 3.0f), Vector3(2.0f, 1.0f, 2.0f));  // cells 3..4 x 2..3
  struct Case {
    int x, z, countBoth;
    bool freeAfterA;
  };
  // Column 3 lies under both boxes, so it counts 2 and stays blocked when the first goes. Cell (5,
  // 3) only touches the second box's edge at x = 5 and counts 0.
  const Case cases[] = {{2, 2, 1, true}, {3, 2, 2, false}, {3, 3, 2, false}, {4, 3, 1, false}, {5, 3, 0, true}};
  for (const Case& c : cases) EXPECT_EQ(g->ObstacleCount(c.x, c.z), c.countBoth) << c.x << "," << c.z;
  g->RemoveObstacle(a);
  for (const Case& c : cases) EXPECT_EQ(g->IsWalkable(c.x, c.z), c.freeAfterA) << c.x << "," << c.z;
  g->RemoveObstacle(b);
  for (const Case& c : cases) EXPECT_TRUE(g->IsWalkable(c.x, c.z)) << c.x << "," << c.z;
}

TEST(GridGraphTest, RegionUpdatesCountAndRecomputeAsksTheProbe) {
  auto g = Grid();
  GraphUpdateObject block{Vector3(1.5f, 0.5f, 1.5f), Vector3(1.0f), GraphUpdateObject::Mode::Block};
  GraphUpdateObject unblock = block;
  unblock.mode = GraphUpdateObject::Mode::Unblock;
  g->UpdateGraphs(block);
  g->UpdateGraphs(block);
  g->UpdateGraphs(unblock);
  // Two blocks less one unblock leave a count of 1.
  EXPECT_FALSE(g->IsWalkable(1, 1));
  g->UpdateGraphs(unblock);
  g->UpdateGraphs(unblock);  // never below zero
  EXPECT_EQ(g->ObstacleCount(1, 1), 0);
  // A single block is enough again, which it would not be had the extra unblock left the count at
  // -1.
  g->UpdateGraphs(block);
  EXPECT_FALSE(g->IsWalkable(1, 1));

  // Above the collision height the region blocks nothing.
  g->UpdateGraphs({Vector3(6.5f, 5.0f, 6.5f), Vector3(1.0f), GraphUpdateObject::Mode::Block});
  EXPECT_TRUE(g->IsWalkable(6, 6));

  bool solid = true;
  g->SetCollisionProbe([&](const Vector3& c, float) { return solid && c.x > 7.0f; });
  // The region covers x 6 to 9, cells 6, 7 and 8 with centres at 6.5, 7.5 and 8.5; the probe calls
  // the last two solid. Changing solid later has no effect on the cells until a Recompute asks the
  // probe again.
  g->UpdateGraphs({Vector3(7.5f, 0.5f, 0.5f), Vector3(3.0f, 1.0f, 1.0f), GraphUpdateObject::Mode::Recompute});
  EXPECT_TRUE(g->IsWalkable(6, 0));
  EXPECT_FALSE(g->IsWalkable(7, 0));
  EXPECT_FALSE(g->IsWalkable(8, 0));
  solid = false;
  g->UpdateGraphs({Vector3(7.5f, 0.5f, 0.5f), Vector3(3.0f, 1.0f, 1.0f), GraphUpdateObject::Mode::Recompute});
  EXPECT_TRUE(g->IsWalkable(7, 0));
}

TEST(GridGraphTest, NoCornerCuttingAndNearestWalkableEnds) {
  auto g = Grid(4, 4);
  g->SetWalkable(1, 0, false);
  g->SetWalkable(0, 1, false);
  // The goal cell is itself walkable; the only way out of the corner is the diagonal between the
  // two blocked cells, so the search must fail.
  GridPath cut = g->FindPath(Cell(0, 0), Cell(1, 1));
  EXPECT_FALSE(cut.ok);
  EXPECT_FALSE(cut.error.empty());

  // An end inside a blocked cell ends at the nearest walkable one; an end outside the grid at
  // the nearest cell of the edge.
  auto h = Grid(6, 6);
  h->SetWalkable(5, 5, false);
  GridPath p = h->FindPath(Cell(0, 0), Cell(5, 5));
  ExpectSoundPath(*h, p);
  const int last = p.nodes.back();
  // Each free neighbour of the blocked corner will do; the test does not fix how a tie is settled.
  EXPECT_TRUE(last == h->Index(4, 5) || last == h->Index(5, 4) || last == h->Index(4, 4));
  // x = 100 is clamped to the last column, 5, while z = 2.5 stays in row 2.
  EXPECT_EQ(h->GetNearest(Vector3(100.0f, 0.0f, 2.5f)), h->Index(5, 2));
  // With false as second argument the blocked cell itself is an acceptable answer.
  EXPECT_EQ(h->GetNearest(Cell(5, 5), false), h->Index(5, 5));
}

TEST(GridGraphTest, BadInputGivesErrorLinesAndNeutralResults) {
  LogCapture log;
  struct Bad {
    int w, d;
    float node;
    Vector3 origin;
  };
  const Bad bads[] = {{-1, 10, 1.0f, Vector3(0.0f)},
                      {10, 0, 1.0f, Vector3(0.0f)},
                      {10, 10, 0.0f, Vector3(0.0f)},
                      {10, 10, -2.0f, Vector3(0.0f)},
                      {10, 10, kNaN, Vector3(0.0f)},
                      {10, 10, 1.0f, Vector3(kNaN, 0.0f, 0.0f)},
                      {100000, 10, 1.0f, Vector3(0.0f)}};
  for (const Bad& b : bads) {
    GridGraphSettings s;
    s.width = b.w;
    s.depth = b.d;
    s.nodeSize = b.node;
    s.origin = b.origin;
    EXPECT_EQ(GridGraph::Create(s), nullptr);
  }
  // One error for each refused setting, including 100000 x 10, whose values are all finite and
  // positive but too large.
  EXPECT_EQ(log.Count(LogType::Error), std::size(bads));

  auto g = Grid();
  log.Clear();
  EXPECT_EQ(g->AddObstacle(Vector3(kNaN), Vector3(1.0f)), 0);
  EXPECT_EQ(g->AddObstacle(Vector3(1.0f), Vector3(-1.0f, 1.0f, 1.0f)), 0);
  EXPECT_EQ(g->AddObstacle(Vector3(1.0f), Vector3(std::numeric_limits<float>::infinity())), 0);
  g->UpdateGraphs({Vector3(kNaN), Vector3(1.0f), GraphUpdateObject::Mode::Block});
  EXPECT_FALSE(g->FindPath(Vector3(kNaN), Cell(1, 1)).ok);
  EXPECT_EQ(g->GetNearest(Vector3(0.0f, kNaN, 0.0f)), -1);
  // Three obstacles, one region update, one path and one nearest-cell query: one error line each.
  EXPECT_EQ(log.Count(LogType::Error), 6u);
  // Far outside the grid: no cell, no crash.
  EXPECT_NE(g->AddObstacle(Vector3(1e30f, 0.0f, -1e30f), Vector3(1.0f)), 0);
  // Unlike GetNearest, this does not clamp to the edge but gives -1 outside the grid.
  EXPECT_EQ(g->NodeIndexAt(Vector3(-1e30f, 0.0f, 1e30f)), -1);
  for (int i = 0; i < g->nodeCount(); ++i) EXPECT_TRUE(g->IsWalkable(i));
}

using AgentTest = pathfindingtest::AgentFixture;

TEST_F(AgentTest, WalksRoundAnObstacleArrivesOnceAndStops) {
  ASSERT_EQ(AstarPath::active(), astar);
  // Covers x 5 to 7 and z 0 to 6, right across the straight line at z = 1.5, so the way round
  // leads past z = 6.
  graph->AddObstacle(Vector3(6.0f, 0.5f, 3.0f), Vector3(2.0f, 1.0f, 6.0f));
  agent->set_destination(Vector3(10.5f, 0.0f, 1.5f));
  EXPECT_TRUE(Run(20));
  EXPECT_EQ(arrivals, 0);
  EXPECT_GT(agentObject->transform()->position().z, 1.6f);  // it went round, not through
  EXPECT_TRUE(Run(200));
  EXPECT_EQ(arrivals, 1);
  EXPECT_TRUE(agent->reachedEndOfPath());
  // The agent switches its own searching off on arrival, so a further move has to set canSearch
  // again.
  EXPECT_FALSE(agent->canSearch);
  const Vector3 at = agentObject->transform()->position();
  EXPECT_NEAR(at.x, 10.5f, 0.2f);
  EXPECT_NEAR(at.z, 1.5f, 0.2f);
  Run(30);
  EXPECT_EQ(agentObject->transform()->position(), at);
  EXPECT_EQ(arrivals, 1);

  // A new move: searching on again, a second arrival.
  agent->canSearch = true;
  agent->set_destination(Vector3(10.5f, 0.0f, 8.5f));
  Run(120);
  EXPECT_EQ(arrivals, 2);
}

// Re-paths while it walks (every frame here) never pull the agent back to its cell's centre: it
// walks straight on at its speed and arrives as soon as without them.
TEST_F(AgentTest, RepathsOnTheWayNeverWalkTheAgentBack) {
  // A rate of 100 seconds leaves just the first search within the walk; 0 searches in every frame.
  for (float rate : {100.0f, 0.0f}) {
    SCOPED_TRACE(rate);
    agentObject->transform()->set_position(Vector3(1.5f, 0.0f, 1.5f));
    agent->ClearDestination();
    // The first round's arrival turned this off, and both rounds share one agent.
    agent->canSearch = true;
    agent->repathRate = rate;
    agent->set_maxSpeed(3.0f);
    arrivals = 0;
    agent->set_destination(Vector3(9.5f, 0.0f, 1.5f));
    float x = 1.5f;
    int frames = 0;
    // The limit of 200 frames ends the loop even if the agent never arrives.
    for (; frames < 200 && arrivals == 0; ++frames) {
      Run(1);
      const float now = agentObject->transform()->position().x;
      EXPECT_GE(now, x - 1e-4f) << "frame " << frames;
      x = now;
    }
    EXPECT_EQ(arrivals, 1);
    // 8 units at 3 per second, 30 frames a second: 80 frames, give or take the arrival margin.
    EXPECT_NEAR(frames, 80, 3);
  }
}

TEST_F(AgentTest, DoesNotMoveWhenItMayNotAndWarnsOnceWithoutAGraph) {
  agent->canMove = false;
  agent->set_destination(Vector3(10.5f, 0.0f, 1.5f));
  Run(30);
  EXPECT_EQ(agentObject->transform()->position(), Vector3(1.5f, 0.0f, 1.5f));
  // canMove holds back the steps only; the search still runs and finds a path.
  EXPECT_TRUE(agent->hasPath());
  EXPECT_EQ(arrivals, 0);

  LogCapture log;
  DestroyImmediate(astar->gameObject());
  // The graph came from the component just destroyed; with null, Run skips its blocked-cell check.
  graph = nullptr;
  EXPECT_EQ(AstarPath::active(), nullptr);
  agent->canMove = true;
  agent->set_destination(Vector3(5.5f, 0.0f, 1.5f));
  Run(60);
  // The whole list is compared, so a warning repeated in any of the 60 frames would fail.
  EXPECT_EQ(log.Messages(LogType::Warning), std::vector<std::string>{"AIPath on 'Walker': no active grid graph"});
  EXPECT_EQ(arrivals, 0);

  agent->set_destination(Vector3(kNaN, 0.0f, 0.0f));
  agent->set_maxSpeed(-1.0f);
  // One error for the NaN destination and one for the negative speed, which leaves the former
  // speed of 5 in place.
  EXPECT_EQ(log.Count(LogType::Error), 2u);
  EXPECT_EQ(agent->maxSpeed, 5.0f);
}

TEST_F(AgentTest, AnArrivalHandlerThatThrowsIsLoggedAndCalledOnce) {
  agent->onTargetReached = [this] {
    // This handler replaces the fixture's, so it counts for itself, and does so before it throws.
    ++arrivals;
    throw std::runtime_error("handler failed");
  };
  LogCapture log;
  agent->set_destination(Vector3(3.5f, 0.0f, 1.5f));
  // 2 units at 5 per second take about 12 frames; the rest would show a second call.
  Run(60);
  EXPECT_EQ(arrivals, 1);
  EXPECT_TRUE(log.Has(LogType::Exception, "handler failed"));
}

}  // namespace
}  // namespace engine
