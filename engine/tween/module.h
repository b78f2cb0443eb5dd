#pragma once
// The tween module: tweens advance once per frame in the tween stage, after LateUpdate.

#include "engine/core/module.h"

namespace engine {
const EngineModule& TweenModule();
}
