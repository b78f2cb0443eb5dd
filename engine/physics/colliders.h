#pragma once
// Colliders: shapes on scene objects that take part in the physics world while they are enabled
// on an active object of a loaded scene. Each collider is one body of the world at its object's
// pose: centre and sizes are local, scaled by the object's world scale (absolute values; a
// sphere takes the largest axis, a capsule's radius the larger of its two cross axes). Setters
// take effect at once; a collider whose pose or size is not finite is kept out of the world
// (one error line) until it is finite again.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/math.h"

namespace engine {

class Rigidbody;
namespace detail {
struct BodyState;
class PhysicsWorld;
}  // namespace detail

// An axis-aligned box in world space.
struct Bounds {
  Vector3 center{0.0f};
  Vector3 extents{0.0f};  // half sizes
  Vector3 min() const { return center - extents; }
  Vector3 max() const { return center + extents; }
  Vector3 size() const { return extents * 2.0f; }
};

class Collider : public Behaviour {
public:
  ~Collider() override;
  const char* TypeName() const override { return "Collider"; }

  const Vector3& center() const { return center_; }
  void set_center(const Vector3& center);
  bool isTrigger() const { return is_trigger_; }
  void set_isTrigger(bool trigger);

  // The rigid body on the same object, if any.
  Rigidbody* attachedRigidbody() const;
  // World bounds of the collider as the world holds it; empty (zero extents at the object's
  // position) while it is out of the world.
  Bounds bounds() const;
  // True while the collider is a body of the world.
  bool inWorld() const;

  // Engine internal.
  detail::BodyState* body_state() const { return body_.get(); }

protected:
  Collider();
  void OnEnable() override;
  void OnDisable() override;
  // Tells the world that the shape changed.
  void ShapeChanged();

  Vector3 center_{0.0f};
  bool is_trigger_ = false;

private:
  friend class detail::PhysicsWorld;
  friend struct PhysicsTypes;
  std::unique_ptr<detail::BodyState> body_;
};

class BoxCollider : public Collider {
public:
  const char* TypeName() const override { return "BoxCollider"; }
  const Vector3& size() const { return size_; }
  void set_size(const Vector3& size);

private:
  friend struct PhysicsTypes;
  Vector3 size_{1.0f};
};

class SphereCollider : public Collider {
public:
  const char* TypeName() const override { return "SphereCollider"; }
  float radius() const { return radius_; }
  void set_radius(float radius);

private:
  friend struct PhysicsTypes;
  float radius_ = 0.5f;
};

class CapsuleCollider : public Collider {
public:
  const char* TypeName() const override { return "CapsuleCollider"; }
  float radius() const { return radius_; }
  void set_radius(float radius);
  // Whole length along the axis, caps included (at least twice the radius).
  float height() const { return height_; }
  void set_height(float height);
  // Axis: 0 x, 1 y, 2 z (other values are refused with an error line).
  int direction() const { return direction_; }
  void set_direction(int direction);

private:
  friend struct PhysicsTypes;
  float radius_ = 0.5f;
  float height_ = 2.0f;
  int direction_ = 1;
};

// A triangle mesh given in the record: vertices and three indices per triangle. Meshes are
// never dynamic (a rigid body on their object moves them as kinematic) and two meshes never
// touch each other.
class MeshCollider : public Collider {
public:
  const char* TypeName() const override { return "MeshCollider"; }
  const std::vector<Vector3>& vertices() const { return vertices_; }
  const std::vector<std::int32_t>& triangles() const { return triangles_; }
  // Indices out of range or a count not divisible by three keep the collider out of the world
  // with an error line.
  void SetMesh(std::vector<Vector3> vertices, std::vector<std::int32_t> triangles);

private:
  friend struct PhysicsTypes;
  std::vector<Vector3> vertices_;
  std::vector<std::int32_t> triangles_;
};

}  // namespace engine
