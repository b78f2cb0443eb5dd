#pragma once
// The 2D skeletal module: the "ArmatureComponent" type, advanced in the animation stage.

#include "engine/core/module.h"

namespace engine {
const EngineModule& Skeleton2dModule();
}
