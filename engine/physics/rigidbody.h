#pragma once
// A rigid body on a scene object. It drives the first collider of its object (further colliders
// there follow the transform like colliders without a body). Dynamic (not kinematic, mass > 0):
// the world moves it and writes its pose back to the transform after each physics step; setting
// the transform moves it there. Kinematic: moved by its transform only, like a plain collider,
// and blocks dynamic bodies.

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

namespace detail {
class PhysicsWorld;
}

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

  // True while it is simulated (dynamic, its collider in the world).
  bool isSimulated() const;

protected:
  void OnEnable() override;
  void OnDisable() override;

private:
  friend struct PhysicsTypes;
  friend class detail::PhysicsWorld;
  void Changed();
  bool is_kinematic_ = false;
  bool use_gravity_ = true;
  float mass_ = 1.0f;
  Vector3 velocity_{0.0f};
};

}  // namespace engine
