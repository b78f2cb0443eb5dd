#pragma once
#include "host/SystemFolder.h"

// The battle director: registries of the battle's entities, look-ups, the effect throttle,
// entity creation and teardown, and the director's script face.
const SystemFolder& BattleFolder();
