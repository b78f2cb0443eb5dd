#pragma once
#include "host/SystemFolder.h"

// Projectiles: the projectile object and its flights.
const SystemFolder& ProjectilesFolder();
