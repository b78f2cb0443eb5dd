#pragma once
#include "engine/core/module.h"

namespace engine {
// Zip reading and writing: stateless.
const EngineModule& ZipModule();
}  // namespace engine
