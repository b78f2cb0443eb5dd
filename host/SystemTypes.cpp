#include "host/SystemTypes.h"

#include "host/GameInit.h"

void RegisterSystemTypes() { GameInit::RegisterComponentType(); }
