#pragma once
// Registration entry of the platform folder: the bridge, its reply object, analytics and the log
// capture.

#include "host/SystemFolder.h"

const SystemFolder& PlatformFolder();
