#pragma once
#include "host/SystemFolder.h"

// Combatants and the battle's other entities: effects, obstacles.
const SystemFolder& CombatantsFolder();
