#pragma once
#include "host/SystemFolder.h"

// Bundles with their dependencies and reference counts, awaited loads, the scripts' template
// registry and the zip utility.
const SystemFolder& ResourcesFolder();
