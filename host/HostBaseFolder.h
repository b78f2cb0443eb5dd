#pragma once
#include "host/SystemFolder.h"

// The base every system folder stands on: hooks, the callback registry and script bridge, the
// script archive, timers, records and the shared helpers.
const SystemFolder& HostBaseFolder();
