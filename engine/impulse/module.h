#pragma once
#include "engine/core/module.h"

namespace engine {
// Camera impulses: initialise registers the source and listener components, the tween-stage
// step that moves the listeners and the end-of-frame step that puts them back; reset drops the
// live impulses and the listeners of the old world.
const EngineModule& ImpulseModule();
}  // namespace engine
