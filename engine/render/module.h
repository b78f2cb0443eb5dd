#pragma once
#include "engine/core/module.h"

namespace engine {
// Rendering: initialise registers the renderers, particle systems, cameras, the "Material" asset
// type, the render stage (particle systems advance, trails record, renderer visibility against
// the main camera, the frame drawn when drawing every frame) and the end-of-frame stage
// (screenshots asked for, then the frame counts as not drawn); reset forgets the old world's
// cameras, renderers, systems and pending screenshots and brings the screen size back.
const EngineModule& RenderModule();
}  // namespace engine
