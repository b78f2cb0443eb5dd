/*
 * Ties the component and its object list to registry names.
 */
#include "host/RefObject.h"

#include "engine/core/component_registry.h"

void RefObject::RegisterType() {
  engine::ComponentRegistry::Register<RefObject>("RefObject").Field("objects", &RefObject::objects);
}
