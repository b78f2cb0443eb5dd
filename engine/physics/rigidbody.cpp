/*
 * Holds a rigid body's settings and passes them to the Bullet body that the physics world builds
 * from the object's driving collider. Settings read only while that body is built (kinematic,
 * gravity, mass, collision detection) go through Changed, which rebuilds the object's colliders;
 * the others are written onto the live body by Apply, which the world also calls after each build.
 * Velocities live on the Bullet body while there is one and in the stored fields otherwise, so
 * getters ask BodyOf first. Pose belongs to the transform.
 */
#include "engine/physics/rigidbody.h"

#include <cmath>
#include <string>

#include "engine/physics/colliders.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/physics/world.h"

namespace engine {

void Rigidbody::OnEnable() { Changed(); }
void Rigidbody::OnDisable() { Changed(); }

// Velocity survives the rebuild: the world copies it from the old Bullet body into the stored
// fields and starts the new one with it. IfExists keeps a settings change from creating a world.
void Rigidbody::Changed() {
  if (auto* w = detail::PhysicsWorld::IfExists(); w != nullptr && gameObject() != nullptr)
    w->RebuildObject(gameObject());
}

// While kinematic there is no Bullet body, so velocity() returns the stored value, and that value
// starts the next dynamic body.
void Rigidbody::set_isKinematic(bool kinematic) {
  if (kinematic == is_kinematic_) return;
  // A dynamic body keeps its velocity for when it is dynamic again.
  if (kinematic) {
    velocity_ = velocity();
    angular_velocity_ = angularVelocity();
  }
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
  // Inertia is computed from the mass when the body is built, hence a rebuild.
  Changed();
}

namespace {
// At most one collider can match, since only the driving collider is ever dynamic. Null when
// kinematic, disabled, refused by the world or driven by a mesh collider.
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
    // Must come before the velocity is set: waking an idle body zeroes both its velocities.
    detail::PhysicsWorld::Get().Wake(body);
    // Frozen axes keep no velocity (Bullet's factors scale forces, not a velocity set here).
    body->setLinearVelocity(detail::ToBt(velocity) * body->getLinearFactor());
    body->activate(true);
  }
}

bool Rigidbody::isSimulated() const { return BodyOf(*this) != nullptr; }

namespace {
bool Refused(float value, bool negativeAllowed, const char* what) {
  if (std::isfinite(value) && (negativeAllowed || value >= 0.0f)) return false;
  Debug::LogError(std::string("Rigidbody.") + what + " must be finite and not negative, not " + std::to_string(value) +
                  ": ignored");
  return true;
}
// Bullet keeps (1 - damping) of the velocity per second, so drag 1 gives 0.5 and drag 3 gives
// 0.75; no finite drag of ordinary size reaches a full stop.
btScalar Damping(float drag) { return static_cast<btScalar>(drag / (1.0f + drag)); }
}  // namespace

Vector3 Rigidbody::angularVelocity() const {
  if (btRigidBody* body = BodyOf(*this)) return detail::FromBt(body->getAngularVelocity());
  return angular_velocity_;
}

void Rigidbody::set_angularVelocity(const Vector3& velocity) {
  if (!detail::Finite(velocity)) {
    Debug::LogError("Rigidbody.angularVelocity must be finite: ignored");
    return;
  }
  angular_velocity_ = velocity;
  const float len = std::sqrt(math::Dot(velocity, velocity));
  // With a limit of 7, (0, 14, 0) is scaled by 0.5 to (0, 7, 0). A zero vector never gets here, so
  // there is no division by zero.
  if (len > max_angular_velocity_) angular_velocity_ = velocity * (max_angular_velocity_ / len);
  if (btRigidBody* body = BodyOf(*this)) {
    detail::PhysicsWorld::Get().Wake(body);
    body->setAngularVelocity(detail::ToBt(angular_velocity_) * body->getAngularFactor());
    body->activate(true);
  }
}

void Rigidbody::set_drag(float drag) {
  if (Refused(drag, false, "drag")) return;
  drag_ = drag;
  Apply();
}

void Rigidbody::set_angularDrag(float drag) {
  if (Refused(drag, false, "angularDrag")) return;
  angular_drag_ = drag;
  Apply();
}

void Rigidbody::set_maxAngularVelocity(float limit) {
  if (Refused(limit, false, "maxAngularVelocity")) return;
  max_angular_velocity_ = limit;
  // Runs the current spin through the setter again, so a lowered limit takes effect at once.
  set_angularVelocity(angularVelocity());
}

void Rigidbody::set_constraints(int flags) {
  // Bits outside the freeze flags are dropped: 127 is stored as 126.
  constraints_ = flags & kFreezeAll;
  Apply();
}

void Rigidbody::set_freezeRotation(bool freeze) {
  freeze_rotation_ = freeze;
  Apply();
}

void Rigidbody::set_detectCollisions(bool detect) {
  if (detect == detect_collisions_) return;
  detect_collisions_ = detect;
  Changed();
}

void Rigidbody::set_collisionDetectionMode(CollisionDetectionMode mode) {
  collision_mode_ = mode;
  Apply();
}

Vector3 Rigidbody::position() const { return gameObject() ? transform()->position() : Vector3(0.0f); }
void Rigidbody::set_position(const Vector3& position) {
  if (!detail::Finite(position)) {
    Debug::LogError("Rigidbody.position must be finite: ignored");
    return;
  }
  if (gameObject()) transform()->set_position(position);
}

Quaternion Rigidbody::rotation() const { return gameObject() ? transform()->rotation() : QuaternionIdentity(); }
void Rigidbody::set_rotation(const Quaternion& rotation) {
  if (!detail::Finite(rotation)) {
    Debug::LogError("Rigidbody.rotation must be finite: ignored");
    return;
  }
  // Normalized because a rotation must be a unit quaternion; the body follows at the next sync.
  if (gameObject()) transform()->set_rotation(math::Normalize(rotation));
}

void Rigidbody::Apply() {
  btRigidBody* body = BodyOf(*this);
  if (body == nullptr) return;
  body->setDamping(Damping(drag_), Damping(angular_drag_));
  auto axis = [&](int bit) { return (constraints_ & bit) != 0 ? btScalar(0) : btScalar(1); };
  body->setLinearFactor(btVector3(axis(kFreezePositionX), axis(kFreezePositionY), axis(kFreezePositionZ)));
  if (freeze_rotation_)
    body->setAngularFactor(btVector3(0, 0, 0));
  else
    body->setAngularFactor(btVector3(axis(kFreezeRotationX), axis(kFreezeRotationY), axis(kFreezeRotationZ)));
  // Factors only scale later forces, so motion already present on a newly frozen axis is removed
  // here.
  body->setLinearVelocity(body->getLinearVelocity() * body->getLinearFactor());
  body->setAngularVelocity(body->getAngularVelocity() * body->getAngularFactor());
  if (collision_mode_ == CollisionDetectionMode::Discrete) {
    // A threshold of 0 turns Bullet's continuous test off.
    body->setCcdMotionThreshold(0);
  } else {
    // The three continuous modes are treated alike. A box with half sizes of 0.5 has a bounding
    // radius of about 0.87: it is swept when it moves further than that in a step, with a sphere
    // of about 0.43.
    btVector3 centre;
    btScalar radius = 0;
    body->getCollisionShape()->getBoundingSphere(centre, radius);
    body->setCcdMotionThreshold(radius);
    body->setCcdSweptSphereRadius(radius * btScalar(0.5));
  }
  body->activate(true);
}

}  // namespace engine
