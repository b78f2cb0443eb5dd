#pragma once
#include "engine/core/module.h"

namespace engine {
// Path finding: initialise registers the AstarPath, AIPath and RVOController components (agents
// move in Update); reset forgets the active instance.
const EngineModule& PathfindingModule();
}  // namespace engine
