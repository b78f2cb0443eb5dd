/*
 * Ties colliders to the physics world: enabling registers one, disabling unregisters it, and a
 * setter stores its value and has the world rebuild the body. While a collider is inactive its
 * setters only store. Teardown and setters go through IfExists and do nothing when there is no
 * world.
 */
#include "engine/physics/colliders.h"

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/world.h"

namespace engine {

Collider::Collider() = default;

Collider::~Collider() {
  // OnDisable ran before destruction; a collider freed without it (a detached tree) was never in
  // the world.
  if (auto* w = detail::PhysicsWorld::IfExists(); w != nullptr && body_) w->Forget(this);
}

void Collider::OnEnable() { detail::PhysicsWorld::Get().Register(this); }

void Collider::OnDisable() {
  if (auto* w = detail::PhysicsWorld::IfExists()) w->Unregister(this);
}

void Collider::ShapeChanged() {
  if (auto* w = detail::PhysicsWorld::IfExists(); w != nullptr && isActiveAndEnabled()) w->Rebuild(this);
}

void Collider::set_center(const Vector3& center) {
  center_ = center;
  ShapeChanged();
}

void Collider::set_isTrigger(bool trigger) {
  // An unchanged flag returns early and spares the body a rebuild.
  if (trigger == is_trigger_) return;
  is_trigger_ = trigger;
  ShapeChanged();
}

Rigidbody* Collider::attachedRigidbody() const { return GetComponent<Rigidbody>(); }

bool Collider::inWorld() const { return body_ && body_->inWorld; }

Bounds Collider::bounds() const {
  Bounds b;
  if (!inWorld()) {
    if (gameObject()) b.center = transform()->position();
    return b;
  }
  btVector3 lo, hi;
  // Corners (-1, 0, -1) and (1, 2, 1) give the centre (0, 1, 0) and extents (1, 1, 1).
  body_->object->getCollisionShape()->getAabb(body_->object->getWorldTransform(), lo, hi);
  Vector3 mn = detail::FromBt(lo), mx = detail::FromBt(hi);
  b.center = (mn + mx) * 0.5f;
  b.extents = (mx - mn) * 0.5f;
  return b;
}

void BoxCollider::set_size(const Vector3& size) {
  size_ = size;
  ShapeChanged();
}

void SphereCollider::set_radius(float radius) {
  radius_ = radius;
  ShapeChanged();
}

void CapsuleCollider::set_radius(float radius) {
  radius_ = radius;
  ShapeChanged();
}

void CapsuleCollider::set_height(float height) {
  height_ = height;
  ShapeChanged();
}

void CapsuleCollider::set_direction(int direction) {
  // A refused direction keeps the old axis and does not touch the body.
  if (direction < 0 || direction > 2) {
    Debug::LogError("CapsuleCollider.direction must be 0, 1 or 2, not " + std::to_string(direction) + ": ignored");
    return;
  }
  direction_ = direction;
  ShapeChanged();
}

// Both arrays are replaced before the single rebuild, so no body is built from new vertices with
// old triangles.
void MeshCollider::SetMesh(std::vector<Vector3> vertices, std::vector<std::int32_t> triangles) {
  vertices_ = std::move(vertices);
  triangles_ = std::move(triangles);
  ShapeChanged();
}

}  // namespace engine
