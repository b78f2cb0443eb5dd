/*
 * Files LinkData with the component registry, so its authored fields can be reached by name.
 */
#include "battle/LinkData.h"

#include "engine/assets/animation_curve.h"
#include "engine/core/component_registry.h"

void LinkData::RegisterType() {
  engine::ComponentRegistry::Register<LinkData>("LinkData")
      .Field("curve", &LinkData::curve)
      .Field("Timer", &LinkData::Timer)
      .Field("turntime", &LinkData::turntime);
}
