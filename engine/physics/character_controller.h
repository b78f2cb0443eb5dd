#pragma once
// A character controller: a capsule along y moved only by Move / SimpleMove, which slide it
// along what it hits (non-trigger colliders whose layers collide with its own). Each hit is
// reported to the behaviours of its object as OnControllerColliderHit, after the move. It takes
// part in trigger pairs like any collider. A step offset is not modelled: stepOffset is kept for
// the record only.

#include <cstdint>

#include "engine/physics/colliders.h"

namespace engine {

class CharacterController;

struct ControllerColliderHit {
  CharacterController* controller = nullptr;
  Collider* collider = nullptr;
  GameObject* gameObject = nullptr;  // the hit collider's object
  Vector3 point{0.0f};                // world contact point
  Vector3 normal{0.0f};               // surface normal at the point, towards the controller
  Vector3 moveDirection{0.0f};        // normalised motion of the Move
  float moveLength = 0.0f;            // length of the motion of the Move
};

enum CollisionFlags : std::uint8_t { CollisionNone = 0, CollisionSides = 1, CollisionAbove = 2, CollisionBelow = 4 };

class CharacterController : public Collider {
public:
  const char* TypeName() const override { return "CharacterController"; }

  float radius() const { return radius_; }
  void set_radius(float radius);
  float height() const { return height_; }
  void set_height(float height);
  // Steepest slope, in degrees, that counts as ground.
  float slopeLimit() const { return slope_limit_; }
  void set_slopeLimit(float degrees) { slope_limit_ = degrees; }
  float stepOffset() const { return step_offset_; }
  void set_stepOffset(float offset) { step_offset_ = offset; }
  // Gap kept between the capsule and what it touches.
  float skinWidth() const { return skin_width_; }
  void set_skinWidth(float width) { skin_width_ = width; }

  // Moves by `motion` (world units), sliding along what it hits. Refused with an error line (and
  // no movement) for a motion that is not finite or a controller that is not in the world.
  std::uint8_t Move(const Vector3& motion);
  // Moves at `speed` (units per second; the y part is ignored) for one frame's delta, with
  // gravity pulling down; true when it ends grounded.
  bool SimpleMove(const Vector3& speed);

  bool isGrounded() const { return grounded_; }
  std::uint8_t collisionFlags() const { return flags_; }
  // Velocity of the last move.
  const Vector3& velocity() const { return velocity_; }

private:
  friend struct PhysicsTypes;
  float radius_ = 0.5f;
  float height_ = 2.0f;
  float slope_limit_ = 45.0f;
  float step_offset_ = 0.3f;
  float skin_width_ = 0.02f;
  bool grounded_ = false;
  std::uint8_t flags_ = CollisionNone;
  float fall_speed_ = 0.0f;
  Vector3 velocity_{0.0f};
};

}  // namespace engine
