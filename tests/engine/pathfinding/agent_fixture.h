#pragma once
// A 20 x 20 grid graph and a path agent standing at (1.5, 0, 1.5), counting its arrivals.
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/pathfinding/ai_path.h"
#include "engine/pathfinding/astar_path.h"
#include "engine/pathfinding/grid_graph.h"
#include "tests/support/engine_world.h"

namespace engine::pathfindingtest {

class AgentFixture : public testsupport::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    astar = GameObject::Create("A*")->AddComponent<AstarPath>();
    GridGraphSettings s;
    s.width = 20;
    s.depth = 20;
    graph = astar->AddGridGraph(s);
    agentObject = GameObject::Create("Walker");
    agentObject->transform()->set_position(Vector3(1.5f, 0.0f, 1.5f));
    agent = agentObject->AddComponent<AIPath>();
    agent->onTargetReached = [this] { ++arrivals; };
  }
  // Steps frames of 1/30 s; false when a frame finds the agent inside a blocked cell.
  bool Run(int frames) {
    bool clear = true;
    for (int i = 0; i < frames; ++i) {
      FrameDriver::Step(1.0f / 30.0f);
      const int cell = graph ? graph->NodeIndexAt(agentObject->transform()->position()) : -1;
      if (cell >= 0 && !graph->IsWalkable(cell)) clear = false;
    }
    return clear;
  }
  AstarPath* astar = nullptr;
  GridGraph* graph = nullptr;
  GameObject* agentObject = nullptr;
  AIPath* agent = nullptr;
  int arrivals = 0;
};

}  // namespace engine::pathfindingtest
