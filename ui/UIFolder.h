#pragma once
// The ui folder's registration entry.

#include "host/SystemFolder.h"

const SystemFolder& UIFolder();
