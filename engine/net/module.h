#pragma once
#include "engine/core/module.h"

namespace engine {
// HTTP on libcurl: the pump runs in the Network frame stage; reset drops every transfer.
const EngineModule& NetModule();
}  // namespace engine
