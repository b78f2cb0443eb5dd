#include "battle/FightManager.h"
