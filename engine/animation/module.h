#pragma once
#include "engine/core/module.h"

namespace engine {
// Animators and their assets: initialise registers the Animator component, the
// "AnimatorController" and "AnimationClip" asset types and the animation stage (every enabled
// animator advances by Time::deltaTime() × speed); reset forgets the animators of the old world.
const EngineModule& AnimationModule();
}  // namespace engine
