#pragma once
#include "host/SystemFolder.h"

// The network: manager, HTTP service and client, crypto helpers.
const SystemFolder& NetFolder();
