#pragma once
#include "host/SystemFolder.h"

// The start-up update's registration entry.
const SystemFolder& HotupdateFolder();
