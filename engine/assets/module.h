#pragma once
#include "engine/core/module.h"

namespace engine {
// Bundles and asset types: initialise registers the built-in asset types (text, curve, manifest,
// template) and the named-node table component; reset forgets a decrypt key set at run time.
const EngineModule& AssetsModule();
}  // namespace engine
