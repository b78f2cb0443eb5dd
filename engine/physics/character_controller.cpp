/*
 * Moves a capsule by sweeping it through the physics world and sliding it along what it meets.
 * Move syncs the body with its object, runs up to four sweeps, each fed with the motion the last
 * one left over, then stores the results, syncs again and reports the hits. SimpleMove turns a
 * speed into one such motion and carries the fall speed between calls, relying on the grounded
 * state Move leaves behind.
 */
#include "engine/physics/character_controller.h"

#include <cmath>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/physics/world.h"

namespace engine {
namespace {

using detail::ColliderOf;
using detail::FromBt;
using detail::ToBt;

// The first non-trigger collider, not on the controller's own object, whose layer collides
// with the controller's, that the capsule meets along the sweep.
class SweepCallback : public btCollisionWorld::ConvexResultCallback {
public:
  SweepCallback(const detail::PhysicsWorld& world, const CharacterController& self) : world_(world), self_(self) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const Collider* c = ColliderOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    if (c == nullptr || c == &self_ || c->gameObject() == self_.gameObject()) return false;
    const detail::BodyState& s = *c->body_state();
    return !s.trigger && world_.LayersCollide(s.layer, self_.gameObject()->layer());
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    Collider* c = ColliderOf(r.m_hitCollisionObject);
    // Equal fractions go to the lower instance ID, so the collider chosen does not depend on the
    // order in which Bullet reports them.
    bool closer = r.m_hitFraction < m_closestHitFraction ||
                  (r.m_hitFraction == m_closestHitFraction && hit != nullptr && c->GetInstanceID() < hit->GetInstanceID());
    if (!closer && hit != nullptr) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    hit = c;
    point = FromBt(r.m_hitPointLocal);
    normal = FromBt(normalInWorldSpace ? r.m_hitNormalLocal
                                       : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal);
    return r.m_hitFraction;
  }
  Collider* hit = nullptr;
  Vector3 point{0.0f}, normal{0.0f};

private:
  const detail::PhysicsWorld& world_;
  const CharacterController& self_;
};

}  // namespace

void CharacterController::set_radius(float radius) {
  radius_ = radius;
  ShapeChanged();
}

void CharacterController::set_height(float height) {
  height_ = height;
  ShapeChanged();
}

// A refused move returns the flags of the previous one and leaves grounding and velocity as they
// were.
std::uint8_t CharacterController::Move(const Vector3& motion) {
  if (!detail::Finite(motion)) {
    Debug::LogError("CharacterController.Move: the motion is not finite: ignored");
    return flags_;
  }
  auto* world = detail::PhysicsWorld::IfExists();
  if (world == nullptr || !inWorld()) {
    Debug::LogError("CharacterController.Move called on a controller that is not in the physics world: ignored");
    return flags_;
  }
  world->SyncOne(this);
  // The sync can take the collider out of the world, so membership is tested again before its
  // shape is used.
  if (!inWorld()) return flags_;
  auto* shape = static_cast<btConvexShape*>(body_state()->object->getCollisionShape());

  Transform* t = transform();
  const Vector3 start = t->position();
  Vector3 position = start;
  // The capsule's centre is offset from the object's position; the sweep moves the capsule.
  Vector3 capsule, scale;
  Quaternion upright;
  detail::ColliderPose(*this, &capsule, &upright, &scale);
  const Vector3 offset = capsule - start;

  const float moveLength = math::Magnitude(motion);
  const Vector3 moveDirection = math::Normalize(motion);
  const float groundCos = std::cos(slope_limit_ * math::Deg2Rad);
  const float skin = std::max(skin_width_, 1e-3f);
  std::vector<ControllerColliderHit> hits;
  flags_ = CollisionNone;
  bool grounded = false;

  auto sweep = [&](const Vector3& from, const Vector3& to, SweepCallback& cb) {
    btTransform a(btQuaternion::getIdentity(), ToBt(from + offset));
    btTransform b(btQuaternion::getIdentity(), ToBt(to + offset));
    world->bullet().convexSweepTest(shape, a, b, cb);
  };

  Vector3 remaining = motion;
  for (int iteration = 0; iteration < 4; ++iteration) {
    float length = math::Magnitude(remaining);
    if (length < 1e-6f) break;
    Vector3 dir = remaining / length;
    SweepCallback cb(*world, *this);
    sweep(position, position + remaining, cb);
    if (cb.hit == nullptr) {
      position += remaining;
      break;
    }
    Vector3 normal = math::Normalize(cb.normal);
    if (math::Dot(normal, dir) > 0.0f) normal = -normal;  // towards the controller
    // Stops one skin short of the contact: length 1, fraction 0.5 and skin 0.02 give a travel of
    // 0.48. The floor at 0 prevents a step backwards when the contact is nearer than the skin.
    float travel = std::max(length * cb.m_closestHitFraction - skin, 0.0f);
    position += dir * travel;
    hits.push_back(ControllerColliderHit{this, cb.hit, cb.hit->gameObject(), cb.point, normal, moveDirection, moveLength});
    // At the default limit of 45 degrees groundCos is about 0.707: a normal.y of 0.8 is ground,
    // 0.6 a side.
    if (normal.y >= groundCos) {
      flags_ |= CollisionBelow;
      grounded = true;
    } else if (normal.y <= -groundCos) {
      flags_ |= CollisionAbove;
    } else {
      flags_ |= CollisionSides;
    }
    // Slide: what is left of the motion, without its part into the surface.
    Vector3 left = dir * (length - travel);
    // With 0.52 left along (0.6, -0.8, 0) on a flat floor, (0.312, 0, 0) remains. Whatever is left
    // after the fourth hit is dropped.
    remaining = left - normal * math::Dot(left, normal);
  }
  // Resting on the ground: a motion that does not push down far enough to touch it still counts.
  if (!grounded && motion.y <= 0.0f) {
    SweepCallback cb(*world, *this);
    // The sweeps stop one skin above the floor, so the probe reaches two skins down. It changes
    // only the grounded state: neither the position nor flags_ is touched.
    sweep(position, position + Vector3(0.0f, -2.0f * skin, 0.0f), cb);
    if (cb.hit != nullptr) {
      Vector3 normal = math::Normalize(cb.normal);
      if (normal.y < 0.0f) normal = -normal;
      grounded = normal.y >= groundCos;
    }
  }
  grounded_ = grounded;
  t->set_position(position);
  float dt = Time::deltaTime();
  // Taken from the distance really covered, so motion lost against a wall does not count.
  velocity_ = dt > 0.0f ? (position - start) / dt : Vector3(0.0f);
  world->SyncOne(this);
  detail::SendControllerHits(gameObject(), hits);
  return flags_;
}

bool CharacterController::SimpleMove(const Vector3& speed) {
  if (!detail::Finite(speed)) {
    Debug::LogError("CharacterController.SimpleMove: the speed is not finite: ignored");
    return grounded_;
  }
  auto* world = detail::PhysicsWorld::IfExists();
  float dt = Time::deltaTime();
  float g = world ? world->gravity.y : -9.81f;
  if (grounded_ && fall_speed_ < 0.0f) fall_speed_ = 0.0f;
  // Gravity adds up over calls until a landing clears it: from rest at -9.81 with dt 0.02 the fall
  // speed becomes -0.1962 and the step down 0.0039.
  fall_speed_ += g * dt;
  Move(Vector3(speed.x * dt, fall_speed_ * dt, speed.z * dt));
  if (grounded_) fall_speed_ = 0.0f;
  return grounded_;
}

}  // namespace engine
