#pragma once
// A character joint: a ball-and-socket joint with a twist limit about its axis and two swing
// limits about the swing axis and the axis across both, between the rigid body of its object and
// a connected rigid body (none: the world). On Bullet it is a cone-twist constraint, built at the
// first physics step in which the joint's body or the connected one is simulated, and built again
// whenever either body is. The rest pose is the bodies' relative pose at that first build (or
// after a change of body, anchor or axes).
//
// Limits are in degrees. The twist range is centred between the low and high limits; a limit
// below 3 degrees locks its axis. Springs, projection, preprocessing and the mass scales are kept
// for the joint's record; the constraint's softness is fixed. A joint whose constraint needs more
// than breakForce (as an impulse over one step) breaks: the constraint is removed for good and
// broken() answers true.

#include <cstdint>
#include <limits>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class Rigidbody;
namespace detail {
class PhysicsWorld;
}

struct SoftJointLimit {
  float limit = 0.0f;
  float bounciness = 0.0f;
  float contactDistance = 0.0f;
  bool operator==(const SoftJointLimit&) const = default;
};

struct SoftJointLimitSpring {
  float spring = 0.0f;
  float damper = 0.0f;
  bool operator==(const SoftJointLimitSpring&) const = default;
};

class CharacterJoint : public Component {
public:
  ~CharacterJoint() override;
  const char* TypeName() const override { return "CharacterJoint"; }

  Rigidbody* connectedBody() const;
  void set_connectedBody(Rigidbody* body);

  // In the joint object's local space (scaled with it).
  const Vector3& anchor() const { return anchor_; }
  void set_anchor(const Vector3& anchor);
  // The twist axis and the swing 1 axis, local; zero or parallel axes fall back to x and y.
  const Vector3& axis() const { return axis_; }
  void set_axis(const Vector3& axis);
  const Vector3& swingAxis() const { return swing_axis_; }
  void set_swingAxis(const Vector3& axis);
  // With autoConfigureConnectedAnchor the connected anchor is where the anchor is at the build;
  // otherwise connectedAnchor, in the connected object's local space (world space without one).
  bool autoConfigureConnectedAnchor() const { return auto_connected_anchor_; }
  void set_autoConfigureConnectedAnchor(bool autoConfigure);
  const Vector3& connectedAnchor() const { return connected_anchor_; }
  void set_connectedAnchor(const Vector3& anchor);

  const SoftJointLimit& lowTwistLimit() const { return low_twist_; }
  void set_lowTwistLimit(const SoftJointLimit& l);
  const SoftJointLimit& highTwistLimit() const { return high_twist_; }
  void set_highTwistLimit(const SoftJointLimit& l);
  const SoftJointLimit& swing1Limit() const { return swing1_; }
  void set_swing1Limit(const SoftJointLimit& l);
  const SoftJointLimit& swing2Limit() const { return swing2_; }
  void set_swing2Limit(const SoftJointLimit& l);
  const SoftJointLimitSpring& twistLimitSpring() const { return twist_spring_; }
  void set_twistLimitSpring(const SoftJointLimitSpring& s) { twist_spring_ = s; }
  const SoftJointLimitSpring& swingLimitSpring() const { return swing_spring_; }
  void set_swingLimitSpring(const SoftJointLimitSpring& s) { swing_spring_ = s; }

  float breakForce() const { return break_force_; }
  void set_breakForce(float force);
  float breakTorque() const { return break_torque_; }
  void set_breakTorque(float torque) { break_torque_ = torque; }
  // Whether the two bodies collide with each other.
  bool enableCollision() const { return enable_collision_; }
  void set_enableCollision(bool enable);
  bool enablePreprocessing() const { return enable_preprocessing_; }
  void set_enablePreprocessing(bool enable) { enable_preprocessing_ = enable; }
  bool enableProjection() const { return enable_projection_; }
  void set_enableProjection(bool enable) { enable_projection_ = enable; }
  float projectionDistance() const { return projection_distance_; }
  void set_projectionDistance(float d) { projection_distance_ = d; }
  float projectionAngle() const { return projection_angle_; }
  void set_projectionAngle(float a) { projection_angle_ = a; }
  float massScale() const { return mass_scale_; }
  void set_massScale(float s) { mass_scale_ = s; }
  float connectedMassScale() const { return connected_mass_scale_; }
  void set_connectedMassScale(float s) { connected_mass_scale_ = s; }

  // True while its constraint is in the world.
  bool isActive() const;
  bool broken() const { return broken_; }

protected:
  void OnEnable() override;
  void OnDisable() override;

private:
  friend class detail::PhysicsWorld;
  friend struct PhysicsTypes;
  void Changed(bool restPose);

  Handle<Rigidbody> connected_;
  Vector3 anchor_{0.0f};
  Vector3 axis_{1.0f, 0.0f, 0.0f};
  Vector3 swing_axis_{0.0f, 1.0f, 0.0f};
  bool auto_connected_anchor_ = true;
  Vector3 connected_anchor_{0.0f};
  SoftJointLimit low_twist_{-20.0f, 0.0f, 0.0f};
  SoftJointLimit high_twist_{70.0f, 0.0f, 0.0f};
  SoftJointLimit swing1_{40.0f, 0.0f, 0.0f};
  SoftJointLimit swing2_{40.0f, 0.0f, 0.0f};
  SoftJointLimitSpring twist_spring_;
  SoftJointLimitSpring swing_spring_;
  float break_force_ = std::numeric_limits<float>::infinity();
  float break_torque_ = std::numeric_limits<float>::infinity();
  bool enable_collision_ = false;
  bool enable_preprocessing_ = true;
  bool enable_projection_ = false;
  float projection_distance_ = 0.1f;
  float projection_angle_ = 180.0f;
  float mass_scale_ = 1.0f;
  float connected_mass_scale_ = 1.0f;
  bool broken_ = false;
  // The rest frames, taken at the first build: the joint frame in the own object's space (pose
  // without scale) and in the connected object's space (world space without connected body).
  bool captured_ = false;
  std::uint64_t captured_with_ = 0;  // instance id of the connected object then (0: none)
  Vector3 frame_a_pos_{0.0f}, frame_b_pos_{0.0f};
  Quaternion frame_a_rot_{1.0f, 0.0f, 0.0f, 0.0f}, frame_b_rot_{1.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace engine
