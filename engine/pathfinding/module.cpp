/*
 * Builds the path finding module's record on the first call; its start hook registers the
 * components behind a static flag, so initialising again registers nothing twice.
 */
#include "engine/pathfinding/module.h"

#include "engine/pathfinding/ai_path.h"
#include "engine/pathfinding/astar_path.h"

namespace engine {

const EngineModule& PathfindingModule() {
  static const EngineModule module{
      "pathfinding",
      [] {
        static bool done = false;
        if (done) return;
        done = true;
        RegisterAstarPathComponent();
        RegisterAgentComponents();
      },
      [] { AstarPath::ResetActive(); },
      nullptr,
  };
  return module;
}

}  // namespace engine
