/*
 * Moves the target in each Update to a point measured along this object's own axes, so turning
 * this object swings the target around it; without a target nothing happens.
 */
#include "presentation/Bulet.h"

#include "engine/core/component_registry.h"
#include "engine/core/transform.h"

void Bulet::Update() {
  engine::Transform* t = target.get();
  if (t == nullptr) return;
  const engine::Transform* own = transform();
  t->set_position(own->position() + own->right() * offset_x + own->up() * offset_y + own->forward() * offset_z);
}

void Bulet::RegisterType() {
  engine::ComponentRegistry::Register<Bulet>("Bulet")
      .Field("Speed", &Bulet::Speed)
      .Field("offset_x", &Bulet::offset_x)
      .Field("offset_y", &Bulet::offset_y)
      .Field("offset_z", &Bulet::offset_z)
      .Field("target", &Bulet::target);
}
