#pragma once
// The host-bridge module: host messages delivered in each frame's input stage after the host's
// own frame step; reset brings back the default host, an empty message queue and clipboard, and
// the system's interface list.

#include "engine/core/module.h"

namespace engine {
const EngineModule& AndroidModule();
}
