#pragma once
#include "engine/core/module.h"

namespace engine {
// Files, folders and preferences: nothing to register; preferences are saved by a quit hook.
const EngineModule& IoModule();
}  // namespace engine
