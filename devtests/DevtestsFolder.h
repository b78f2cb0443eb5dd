#pragma once

#include "host/SystemFolder.h"

// Development-only behaviours: their component types, nothing bound for the scripts.
const SystemFolder& DevtestsFolder();
