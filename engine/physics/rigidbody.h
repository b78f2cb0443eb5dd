#pragma once
// A rigid body on a scene object. It drives the first collider of its object (further colliders
// there follow the transform like colliders without a body). Dynamic (not kinematic, mass > 0):
// the world moves it and writes its pose back to the transform after each physics step; setting
// the transform moves it there. Kinematic: moved by its transform only, like a plain collider,
// and blocks dynamic bodies. Switching isKinematic moves the body between the two kinds at once,
// keeping its pose and velocity.

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

namespace detail {
class PhysicsWorld;
}

// How a dynamic body is tested against fast motion: Discrete steps; the continuous modes sweep
// the body's core sphere when it moves more than its own radius in one step.
enum class CollisionDetectionMode { Discrete = 0, Continuous = 1, ContinuousDynamic = 2, ContinuousSpeculative = 3 };

// Per-axis freezes of a dynamic body (combinable bits).
enum RigidbodyConstraints : int {
  kConstraintsNone = 0,
  kFreezePositionX = 2,
  kFreezePositionY = 4,
  kFreezePositionZ = 8,
  kFreezePosition = 14,
  kFreezeRotationX = 16,
  kFreezeRotationY = 32,
  kFreezeRotationZ = 64,
  kFreezeRotation = 112,
  kFreezeAll = 126,
};

enum class RigidbodyInterpolation { None = 0, Interpolate = 1, Extrapolate = 2 };

class Rigidbody : public Component {
public:
  const char* TypeName() const override { return "Rigidbody"; }

  bool isKinematic() const { return is_kinematic_; }
  void set_isKinematic(bool kinematic);
  bool useGravity() const { return use_gravity_; }
  void set_useGravity(bool gravity);
  // Mass in kilograms; values that are not finite and positive are refused with an error line.
  float mass() const { return mass_; }
  void set_mass(float mass);
  // World linear velocity; a value that is not finite is refused with an error line.
  Vector3 velocity() const;
  void set_velocity(const Vector3& velocity);

  // World angular velocity in radians per second, kept within maxAngularVelocity.
  Vector3 angularVelocity() const;
  void set_angularVelocity(const Vector3& velocity);

  // Damping: linear and angular drag (0 or more; the fraction of velocity lost in one second is
  // drag / (1 + drag)).
  float drag() const { return drag_; }
  void set_drag(float drag);
  float angularDrag() const { return angular_drag_; }
  void set_angularDrag(float drag);
  float maxAngularVelocity() const { return max_angular_velocity_; }
  void set_maxAngularVelocity(float limit);
  int constraints() const { return constraints_; }
  void set_constraints(int flags);
  // All three rotation axes frozen (as kFreezeRotation, on top of constraints()).
  bool freezeRotation() const { return freeze_rotation_; }
  void set_freezeRotation(bool freeze);
  // False: the body passes through every other collider (it keeps falling under gravity).
  bool detectCollisions() const { return detect_collisions_; }
  void set_detectCollisions(bool detect);
  CollisionDetectionMode collisionDetectionMode() const { return collision_mode_; }
  void set_collisionDetectionMode(CollisionDetectionMode mode);

  // The body's pose is its object's world pose: these read and move the transform.
  Vector3 position() const;
  void set_position(const Vector3& position);
  Quaternion rotation() const;
  void set_rotation(const Quaternion& rotation);

  // Kept for the body's record; the simulation takes mass properties from the collider's shape
  // and its own solver settings.
  const Vector3& centerOfMass() const { return center_of_mass_; }
  void set_centerOfMass(const Vector3& c) { center_of_mass_ = c; }
  const Quaternion& inertiaTensorRotation() const { return inertia_tensor_rotation_; }
  void set_inertiaTensorRotation(const Quaternion& q) { inertia_tensor_rotation_ = q; }
  RigidbodyInterpolation interpolation() const { return interpolation_; }
  void set_interpolation(RigidbodyInterpolation i) { interpolation_ = i; }
  float maxDepenetrationVelocity() const { return max_depenetration_velocity_; }
  void set_maxDepenetrationVelocity(float v) { max_depenetration_velocity_ = v; }
  float sleepThreshold() const { return sleep_threshold_; }
  void set_sleepThreshold(float v) { sleep_threshold_ = v; }
  int solverIterations() const { return solver_iterations_; }
  void set_solverIterations(int n) { solver_iterations_ = n; }
  int solverVelocityIterations() const { return solver_velocity_iterations_; }
  void set_solverVelocityIterations(int n) { solver_velocity_iterations_ = n; }

  // True while it is simulated (dynamic, its collider in the world).
  bool isSimulated() const;

protected:
  void OnEnable() override;
  void OnDisable() override;

private:
  friend struct PhysicsTypes;
  friend class detail::PhysicsWorld;
  void Changed();
  // Damping, factors and angular velocity onto the Bullet body, when it has one.
  void Apply();
  bool is_kinematic_ = false;
  bool use_gravity_ = true;
  float mass_ = 1.0f;
  Vector3 velocity_{0.0f};
  Vector3 angular_velocity_{0.0f};
  float drag_ = 0.0f;
  float angular_drag_ = 0.05f;
  float max_angular_velocity_ = 7.0f;
  int constraints_ = kConstraintsNone;
  bool freeze_rotation_ = false;
  bool detect_collisions_ = true;
  CollisionDetectionMode collision_mode_ = CollisionDetectionMode::Discrete;
  Vector3 center_of_mass_{0.0f};
  Quaternion inertia_tensor_rotation_{1.0f, 0.0f, 0.0f, 0.0f};
  RigidbodyInterpolation interpolation_ = RigidbodyInterpolation::None;
  float max_depenetration_velocity_ = 1e32f;
  float sleep_threshold_ = 0.005f;
  int solver_iterations_ = 6;
  int solver_velocity_iterations_ = 1;
};

}  // namespace engine
