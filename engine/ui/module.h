#pragma once
// The UI toolkit module: the "SpriteAtlas" and "UIPackage" asset types, the "UIPanel" component
// type, and the timer service stepped in the animation stage (after Update and the routines).

#include "engine/core/module.h"

namespace engine {
const EngineModule& UIModule();
}
