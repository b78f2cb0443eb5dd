#pragma once
#include "host/SystemFolder.h"

// The host's services above the resources: the host behaviour, the service locator, the
// configuration tables, the boot configuration and the scene-object helpers.
const SystemFolder& HostFolder();
