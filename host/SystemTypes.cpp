/*
 * Leaves the registration details to the component classes themselves.
 */
#include "host/SystemTypes.h"

#include "host/GameInit.h"
#include "host/RefObject.h"

void RegisterSystemTypes() {
  GameInit::RegisterComponentType();
  RefObject::RegisterType();
}
