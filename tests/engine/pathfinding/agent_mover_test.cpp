// The path agent handing its steps to a mover (a character controller's move).
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/pathfinding/ai_path.h"
#include "engine/pathfinding/astar_path.h"
#include "tests/support/engine_world.h"

namespace engine {
namespace {

class AgentMoverTest : public testsupport::EngineTest {};

TEST_F(AgentMoverTest, TheMoverGetsEachStepAndTheAgentFollowsWhereItEndedUp) {
  auto* astar = GameObject::Create("A*")->AddComponent<AstarPath>();
  GridGraphSettings s;
  s.width = 10;
  s.depth = 10;
  ASSERT_NE(astar->AddGridGraph(s), nullptr);
  GameObject* walker = GameObject::Create("Walker");
  walker->transform()->set_position(Vector3(0.5f, 0.0f, 0.5f));
  auto* agent = walker->AddComponent<AIPath>();
  agent->maxSpeed = 3.0f;
  std::vector<Vector3> steps;
  // A mover that only goes half the way it is asked (a controller sliding along something).
  agent->mover = [&](const Vector3& motion) {
    steps.push_back(motion);
    walker->transform()->set_position(walker->transform()->position() + motion * 0.5f);
  };
  int arrivals = 0;
  agent->onTargetReached = [&] { ++arrivals; };
  agent->set_destination(Vector3(0.5f, 0.0f, 6.5f));
  FrameDriver::Step(0.1f);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_NEAR(steps[0].z, 0.3f, 1e-4f);
  EXPECT_EQ(steps[0].y, 0.0f);
  EXPECT_NEAR(walker->transform()->position().z, 0.65f, 1e-4f);
  for (int i = 0; i < 100 && arrivals == 0; ++i) FrameDriver::Step(0.1f);
  EXPECT_EQ(arrivals, 1) << "it arrives at half speed all the same";
  EXPECT_NEAR(walker->transform()->position().z, 6.5f, 0.2f);
}

}  // namespace
}  // namespace engine
