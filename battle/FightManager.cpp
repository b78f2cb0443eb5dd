#include "battle/FightManager.h"

FightManager::FightManager() = default;
