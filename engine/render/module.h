#pragma once
#include "engine/core/module.h"

namespace engine {
// Rendering as state: initialise registers the renderers, particle systems, cameras, the
// "Material" asset type and the render stage (particle systems advance, trails record, renderer
// visibility against the main camera); reset forgets the old world's cameras, renderers and
// systems and brings the screen size back.
const EngineModule& RenderModule();
}  // namespace engine
