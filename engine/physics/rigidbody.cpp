#include "engine/physics/rigidbody.h"

#include <cmath>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/physics/world.h"

namespace engine {

void Rigidbody::OnEnable() { Changed(); }
void Rigidbody::OnDisable() { Changed(); }

void Rigidbody::Changed() {
  if (auto* w = detail::PhysicsWorld::IfExists(); w != nullptr && gameObject() != nullptr)
    w->RebuildObject(gameObject());
}

void Rigidbody::set_isKinematic(bool kinematic) {
  if (kinematic == is_kinematic_) return;
  is_kinematic_ = kinematic;
  Changed();
}

void Rigidbody::set_useGravity(bool gravity) {
  if (gravity == use_gravity_) return;
  use_gravity_ = gravity;
  Changed();
}

void Rigidbody::set_mass(float mass) {
  if (!std::isfinite(mass) || mass <= 0.0f) {
    Debug::LogError("Rigidbody.mass must be finite and positive, not " + std::to_string(mass) + ": ignored");
    return;
  }
  mass_ = mass;
  Changed();
}

namespace {
btRigidBody* BodyOf(const Rigidbody& rb) {
  auto* w = detail::PhysicsWorld::IfExists();
  if (w == nullptr || rb.gameObject() == nullptr) return nullptr;
  for (Collider* c : rb.gameObject()->GetComponents<Collider>())
    if (btRigidBody* body = w->RigidBodyOf(c)) return body;
  return nullptr;
}
}  // namespace

Vector3 Rigidbody::velocity() const {
  if (btRigidBody* body = BodyOf(*this)) return detail::FromBt(body->getLinearVelocity());
  return velocity_;
}

void Rigidbody::set_velocity(const Vector3& velocity) {
  if (!detail::Finite(velocity)) {
    Debug::LogError("Rigidbody.velocity must be finite: ignored");
    return;
  }
  velocity_ = velocity;
  if (btRigidBody* body = BodyOf(*this)) {
    body->setLinearVelocity(detail::ToBt(velocity));
    body->activate(true);
  }
}

bool Rigidbody::isSimulated() const { return BodyOf(*this) != nullptr; }

}  // namespace engine
