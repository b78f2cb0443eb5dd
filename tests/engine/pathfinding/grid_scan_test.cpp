// The grid graph's centre and the blocking scan of every graph of the active path-finding object.

#include <gtest/gtest.h>

#include <limits>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/pathfinding/astar_path.h"
#include "engine/pathfinding/grid_graph.h"
#include "tests/support/engine_world.h"

namespace {

using engine::Vector3;

class GridScan : public testsupport::EngineTest {};

TEST_F(GridScan, TheCentreMovesTheCellsAndAScanRetestsThemAll) {
  auto g = engine::GridGraph::Create({8, 4, 2.0f, Vector3(-8, 0, -4), 2.0f});
  ASSERT_TRUE(g);
  // 8 x 4 cells of size 2 span 16 x 8, so the centre is the origin plus (8, 0, 4). Moving it to
  // (10, 3, 100) puts the origin at (2, 3, 96), and the first cell's centre lies half a cell
  // further in, at (3, 3, 97).
  EXPECT_EQ(g->center(), Vector3(0, 0, 0));
  g->set_center(Vector3(10, 3, 100));
  EXPECT_EQ(g->settings().origin, Vector3(2, 3, 96));
  EXPECT_EQ(g->NodePosition(0), Vector3(3, 3, 97));
  engine::LogCapture log;
  g->set_center(Vector3(std::numeric_limits<float>::infinity(), 0, 0));
  EXPECT_EQ(g->center(), Vector3(10, 3, 100)) << "refused";
  EXPECT_EQ(log.Count(engine::LogType::Error), 1u);

  // The probe sees the cells where they are now; a scan without any probe clears them.
  g->SetCollisionProbe([](const Vector3& c, float) { return c.x > 10; });
  g->SetWalkable(0, 0, false);
  g->Scan();
  EXPECT_FALSE(g->IsWalkable(0, 0)) << "authored walkability stays";
  // Column 3 has its centre at x = 2 + 3 * 2 + 1 = 9 and column 4 at 11, on either side of the
  // probe's limit of 10.
  EXPECT_TRUE(g->IsWalkable(3, 0));
  EXPECT_FALSE(g->IsWalkable(4, 0));
  const engine::AstarPath::CellProbe everything = [](const Vector3&, float) { return true; };
  g->Scan(&everything);
  EXPECT_FALSE(g->IsWalkable(1, 1)) << "a probe given to the scan wins";
  g->SetCollisionProbe(nullptr);
  g->Scan();
  EXPECT_TRUE(g->IsWalkable(7, 3));
}

TEST_F(GridScan, TheActiveObjectScansEveryGraphWithTheInstalledProbe) {
  auto* astar = engine::GameObject::Create("Pathfinder")->AddComponent<engine::AstarPath>();
  engine::GridGraph* a = astar->AddGridGraph({4, 4, 1.0f, Vector3(0, 0, 0), 2.0f});
  engine::GridGraph* b = astar->AddGridGraph({4, 4, 1.0f, Vector3(100, 0, 0), 2.0f});
  // Row 0 has its centres at z = 0.5 and row 1 at 1.5, so the probe blocks just the first row; the
  // graph at x = 100 shows that the scan goes past the first graph.
  engine::AstarPath::SetScanProbe([](const Vector3& c, float) { return c.z < 1; });
  astar->Scan();
  EXPECT_FALSE(a->IsWalkable(2, 0));
  EXPECT_FALSE(b->IsWalkable(2, 0));
  EXPECT_TRUE(b->IsWalkable(2, 1));
  testsupport::ResetEngine();
  EXPECT_FALSE(engine::AstarPath::scanProbe()) << "reset removes the probe";
  EXPECT_EQ(engine::AstarPath::active(), nullptr);
}

}  // namespace
