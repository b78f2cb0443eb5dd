#pragma once
#include "engine/core/module.h"

namespace engine {
// Physics on Bullet: initialise registers the collider, rigid body and character controller
// component types and the physics and trigger stages of the fixed step; reset gives an empty
// world with the start settings (layer matrix, gravity, query policy); shutdown frees the world.
const EngineModule& PhysicsModule();
}  // namespace engine
