#pragma once
#include "engine/core/module.h"

namespace engine {
// Audio as state: initialise registers the AudioSource component, the "AudioClip" asset type and
// the render-stage clock of the sources; reset forgets the sources of the old world.
const EngineModule& AudioModule();
}  // namespace engine
