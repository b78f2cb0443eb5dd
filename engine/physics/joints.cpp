/*
 * Keeps character joints as Bullet cone-twist constraints. Enabling a joint only lists it;
 * BuildJoints later captures its rest frames, finds the bodies on both sides and creates the
 * constraint. Setters drop the constraint, and the rest frames too where they depend on the value,
 * so that the next BuildJoints makes it anew. The entry in joints_ owns the constraint while
 * Bullet's world holds a plain pointer to it, so each removal from that world comes before the
 * constraint is freed.
 */
#include "engine/physics/joints.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/world.h"

namespace engine {

namespace {

constexpr float kDegToRad = 3.14159265358979f / 180.0f;

Quaternion FromBasis(const Vector3& x, const Vector3& y, const Vector3& z) {
  // btMatrix3x3 takes its values row by row, so the three axes end up as columns. They must be
  // perpendicular unit vectors for the result to be a rotation.
  btMatrix3x3 m(x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z);
  btQuaternion q;
  m.getRotation(q);
  return detail::FromBt(q);
}

// The joint frame's rotation in its object's space: x the twist axis, y the swing axis.
Quaternion JointBasis(const Vector3& axis, const Vector3& swing) {
  Vector3 x = math::Normalize(axis);
  if (x == Vector3(0.0f)) x = Vector3(1, 0, 0);
  // Removes the part of the swing axis that lies along the twist axis: twist (1, 0, 0) and swing
  // (1, 1, 0) give y = (0, 1, 0).
  Vector3 y = swing - x * math::Dot(swing, x);
  y = math::Normalize(y);
  if (y == Vector3(0.0f)) {
    // The swing axis was zero or parallel to the twist axis. A substitute well away from x is
    // taken: for x = (0, 1, 0) that is z.
    y = std::fabs(x.y) < 0.9f ? Vector3(0, 1, 0) : Vector3(0, 0, 1);
    y = math::Normalize(y - x * math::Dot(y, x));
  }
  return FromBasis(x, y, math::Cross(x, y));
}

btTransform Bt(const Vector3& p, const Quaternion& r) { return btTransform(detail::ToBt(r), detail::ToBt(p)); }
// Position and rotation only: scale is left out, so offsets combined with this pose must already
// contain it.
btTransform ObjectPose(const GameObject& go) {
  const Transform* t = go.transform();
  return Bt(t->position(), t->rotation());
}

}  // namespace

CharacterJoint::~CharacterJoint() {
  if (auto* w = detail::PhysicsWorld::IfExists()) w->RemoveJoint(this);
}

// The captured rest frames survive disabling, so a joint enabled again returns to its earlier rest
// pose.
void CharacterJoint::OnEnable() { detail::PhysicsWorld::Get().AddJoint(this); }
void CharacterJoint::OnDisable() {
  if (auto* w = detail::PhysicsWorld::IfExists()) w->RemoveJoint(this);
}

// With restPose the frames are also taken again, from the poses the objects have at the next
// BuildJoints; without it the joint keeps its rest pose and only the constraint is renewed.
void CharacterJoint::Changed(bool restPose) {
  if (restPose) captured_ = false;
  if (auto* w = detail::PhysicsWorld::IfExists()) w->JointChanged(this);
}

Rigidbody* CharacterJoint::connectedBody() const { return connected_.get(); }

void CharacterJoint::set_connectedBody(Rigidbody* body) {
  if (body == connected_.get()) return;
  connected_ = Handle<Rigidbody>::From(body);
  Changed(true);
}

namespace {
bool FiniteOr(const Vector3& v, const char* what) {
  if (detail::Finite(v)) return true;
  Debug::LogError(std::string("CharacterJoint.") + what + " must be finite: ignored");
  return false;
}
bool FiniteOr(const SoftJointLimit& l, const char* what) {
  if (std::isfinite(l.limit) && std::isfinite(l.bounciness) && std::isfinite(l.contactDistance)) return true;
  Debug::LogError(std::string("CharacterJoint.") + what + " must be finite: ignored");
  return false;
}
}  // namespace

// Setting an equal value returns early; otherwise it would needlessly make the current pose the
// new rest pose.
#define GAME_JOINT_SETTER(Name, field, restPose)                       \
  void CharacterJoint::set_##Name(const decltype(field)& value) {     \
    if (!FiniteOr(value, #Name) || value == field) return;            \
    field = value;                                                     \
    Changed(restPose);                                                 \
  }
// The twist limits need new rest frames because their midpoint is turned into frame A. The swing
// limits are read only when the constraint is created, so they pass false.
GAME_JOINT_SETTER(anchor, anchor_, true)
GAME_JOINT_SETTER(axis, axis_, true)
GAME_JOINT_SETTER(swingAxis, swing_axis_, true)
GAME_JOINT_SETTER(connectedAnchor, connected_anchor_, true)
GAME_JOINT_SETTER(lowTwistLimit, low_twist_, true)
GAME_JOINT_SETTER(highTwistLimit, high_twist_, true)
GAME_JOINT_SETTER(swing1Limit, swing1_, false)
GAME_JOINT_SETTER(swing2Limit, swing2_, false)
#undef GAME_JOINT_SETTER

void CharacterJoint::set_autoConfigureConnectedAnchor(bool autoConfigure) {
  if (autoConfigure == auto_connected_anchor_) return;
  auto_connected_anchor_ = autoConfigure;
  Changed(true);
}

void CharacterJoint::set_breakForce(float force) {
  // Infinity passes this test and means a joint that does not break.
  if (std::isnan(force) || force < 0.0f) {
    Debug::LogError("CharacterJoint.breakForce must not be negative: ignored");
    return;
  }
  if (force == break_force_) return;
  break_force_ = force;
  Changed(false);
}

void CharacterJoint::set_enableCollision(bool enable) {
  if (enable == enable_collision_) return;
  enable_collision_ = enable;
  Changed(false);
}

// False also between a setter's change and the next BuildJoints, while the constraint is dropped.
bool CharacterJoint::isActive() const {
  auto* w = detail::PhysicsWorld::IfExists();
  return w != nullptr && w->JointActive(this);
}

namespace detail {

// The first collider that has a rigid body decides; null means the joint treats this side as a
// fixed frame.
btRigidBody* PhysicsWorld::RigidBodyOf(const GameObject* go) {
  if (go == nullptr || go->IsDestroyed()) return nullptr;
  for (Collider* c : go->GetComponents<Collider>())
    if (btRigidBody* body = RigidBodyOf(c)) return body;
  return nullptr;
}

void PhysicsWorld::AddJoint(CharacterJoint* joint) {
  for (const JointEntry& e : joints_)
    if (e.joint == joint) return;
  JointEntry e;
  e.joint = joint;
  joints_.push_back(std::move(e));
}

void PhysicsWorld::RemoveJoint(CharacterJoint* joint) {
  auto it = std::find_if(joints_.begin(), joints_.end(), [&](const JointEntry& e) { return e.joint == joint; });
  if (it == joints_.end()) return;
  if (it->constraint) world_->removeConstraint(it->constraint.get());
  joints_.erase(it);
}

void PhysicsWorld::JointChanged(CharacterJoint* joint) { DropConstraint(joint); }

bool PhysicsWorld::JointActive(const CharacterJoint* joint) const {
  for (const JointEntry& e : joints_)
    if (e.joint == joint) return e.constraint != nullptr;
  return false;
}

void PhysicsWorld::DropConstraint(CharacterJoint* joint) {
  for (JointEntry& e : joints_) {
    if (e.joint != joint || !e.constraint) continue;
    world_->removeConstraint(e.constraint.get());
    e.constraint.reset();
    e.a = e.b = nullptr;
  }
}

// Bullet constraints refer to their bodies, so this has to run before the body is freed. The
// entries and rest frames stay, and BuildJoints can join a replacement body in the same rest pose.
void PhysicsWorld::DropJointsOf(btRigidBody* body) {
  for (JointEntry& e : joints_) {
    if (!e.constraint || (e.a != body && e.b != body)) continue;
    world_->removeConstraint(e.constraint.get());
    e.constraint.reset();
    e.a = e.b = nullptr;
  }
}

bool PhysicsWorld::Joined(const GameObject* a, const GameObject* b) const {
  for (const auto& [x, y] : joined_)
    if ((x == a && y == b) || (x == b && y == a)) return true;
  return false;
}

void PhysicsWorld::UpdateJoinedPairs() {
  // Objects a joint joins without enableCollision never collide with each other.
  std::vector<std::pair<const GameObject*, const GameObject*>> now;
  for (const JointEntry& e : joints_) {
    const CharacterJoint& j = *e.joint;
    const Rigidbody* connected = j.connected_.get();
    if (j.enable_collision_ || j.broken_ || connected == nullptr || j.gameObject() == nullptr) continue;
    now.emplace_back(j.gameObject(), connected->gameObject());
  }
  // The comparison depends on order, but a mere reordering leaves nothing in touched and rebuilds
  // no collider.
  if (now == joined_) return;
  // Pairs already found were filtered without the change: the objects of every pair that came
  // or went are placed again.
  std::vector<const GameObject*> touched;
  // Notes both objects of each pair in from that other lacks; the two calls cover new and vanished
  // pairs. The old pointers are only compared, not followed.
  auto note = [&](const std::vector<std::pair<const GameObject*, const GameObject*>>& from,
                  const std::vector<std::pair<const GameObject*, const GameObject*>>& other) {
    for (const auto& p : from)
      if (std::find(other.begin(), other.end(), p) == other.end()) {
        touched.push_back(p.first);
        touched.push_back(p.second);
      }
  };
  note(now, joined_);
  note(joined_, now);
  // Stored before the rebuilds so that Joined already answers with the new pairs while colliders
  // are placed again.
  joined_ = std::move(now);
  // A copy, so that the loop stays valid should a rebuild alter colliders_.
  const std::vector<Collider*> all = colliders_;
  for (Collider* c : all)
    if (std::find(touched.begin(), touched.end(), c->gameObject()) != touched.end()) Rebuild(c);
}

void PhysicsWorld::BuildJoints(float dt) {
  // Runs first because its rebuilds may replace bodies, and the pointers looked up below must be
  // the current ones.
  UpdateJoinedPairs();
  for (JointEntry& e : joints_) {
    CharacterJoint& j = *e.joint;
    GameObject* own = j.gameObject();
    if (j.broken_ || own == nullptr) continue;
    Rigidbody* connected = j.connected_.get();
    GameObject* other = connected != nullptr ? connected->gameObject() : nullptr;
    btRigidBody* a = RigidBodyOf(own);
    btRigidBody* b = RigidBodyOf(other);
    // A joint moves its bodies: neither may stay held as kinematic.
    if (a != nullptr) Wake(a);
    if (b != nullptr) Wake(b);
    // Only the constraint goes when a body was replaced; the rest frames belong to the objects and
    // remain valid.
    if (e.constraint && (e.a != a || e.b != b)) DropConstraint(&j);

    // A connected body that went (or came) since the rest frames were taken: taken again.
    const std::uint64_t with = other != nullptr ? other->GetInstanceID() : 0;
    if (j.captured_ && j.captured_with_ != with) {
      j.captured_ = false;
      if (e.constraint) DropConstraint(&j);
    }
    if (!j.captured_) {
      // The rest frames from the poses as they are now.
      const Transform* t = own->transform();
      const Vector3 pivot = t->TransformPoint(j.anchor_);
      const Quaternion basis = JointBasis(j.axis_, j.swing_axis_);
      // Bullet's twist limit is symmetric about zero, so frame A is turned to the middle of the
      // range: limits -20 and 70 give a centre of 25 and, further down, a span of 45 either way.
      const float centre = 0.5f * (j.low_twist_.limit + j.high_twist_.limit);
      const Quaternion worldBasis = t->rotation() * basis;
      // Goes through the world pivot and undoes only the rotation, so any scale TransformPoint
      // applied stays in the offset, as ObjectPose requires.
      j.frame_a_pos_ = math::Inverse(t->rotation()) * (pivot - t->position());
      j.frame_a_rot_ = basis * math::AngleAxis(centre, Vector3(1, 0, 0));
      if (other != nullptr) {
        const Transform* ct = other->transform();
        const Vector3 at = j.auto_connected_anchor_ ? pivot : ct->TransformPoint(j.connected_anchor_);
        j.frame_b_pos_ = math::Inverse(ct->rotation()) * (at - ct->position());
        j.frame_b_rot_ = math::Inverse(ct->rotation()) * worldBasis;
      } else {
        // Without a connected body the other side is the world itself, so the connected anchor is
        // read as a world position.
        j.frame_b_pos_ = j.auto_connected_anchor_ ? pivot : j.connected_anchor_;
        j.frame_b_rot_ = worldBasis;
      }
      j.captured_ = true;
      j.captured_with_ = with;
    }
    if (a == nullptr && b == nullptr) continue;

    // Each side's frame in the world, and in its body where it has one.
    const btTransform frameA = ObjectPose(*own) * Bt(j.frame_a_pos_, j.frame_a_rot_);
    const btTransform frameB =
        (other != nullptr ? ObjectPose(*other) : btTransform::getIdentity()) * Bt(j.frame_b_pos_, j.frame_b_rot_);
    if (!e.constraint) {
      std::unique_ptr<btConeTwistConstraint> c;
      if (a != nullptr && b != nullptr) {
        // Bullet wants frames relative to the centre of mass, which need not be the object's
        // origin, hence the conversion from world frames.
        c = std::make_unique<btConeTwistConstraint>(*a, *b, a->getCenterOfMassTransform().inverse() * frameA,
                                                    b->getCenterOfMassTransform().inverse() * frameB);
      } else if (a != nullptr) {
        // The one-body form joins to Bullet's fixed body; the setFrames call at the end of the
        // loop supplies the world frame for that side.
        c = std::make_unique<btConeTwistConstraint>(*a, a->getCenterOfMassTransform().inverse() * frameA);
      } else {
        // Here the connected body takes Bullet's A slot, so the joint's own frame becomes the
        // world side.
        c = std::make_unique<btConeTwistConstraint>(*b, b->getCenterOfMassTransform().inverse() * frameB);
      }
      // Bullet locks an axis whose span is below its fix threshold (0.05 rad, about 3 degrees).
      auto span = [](float degrees) { return static_cast<btScalar>(std::fabs(degrees) * kDegToRad); };
      const float twist = 0.5f * std::fabs(j.high_twist_.limit - j.low_twist_.limit);
      // Bullet's swing span 1 turns about the frame's z, span 2 about its y (the swing axis).
      c->setLimit(span(j.swing2_.limit), span(j.swing1_.limit), span(twist));
      // Bullet compares impulses, so the force is multiplied by the step: 100 at dt 0.02 gives 2.
      const float impulse = std::isfinite(j.break_force_) ? j.break_force_ * dt : SIMD_INFINITY;
      c->setBreakingImpulseThreshold(impulse);
      world_->addConstraint(c.get(), !j.enable_collision_);
      e.constraint = std::move(c);
      e.a = a;
      e.b = b;
    }
    // A side without simulated body is a fixed frame that follows its object.
    if (a != nullptr && b == nullptr)
      e.constraint->setFrames(e.constraint->getAFrame(), frameB);
    else if (a == nullptr)
      e.constraint->setFrames(e.constraint->getAFrame(), frameA);
  }
}

void PhysicsWorld::CheckJointBreaks() {
  for (JointEntry& e : joints_) {
    // Bullet disables a constraint whose impulse exceeds the threshold, and that is how a break is
    // recognised here.
    if (!e.constraint || e.constraint->isEnabled()) continue;
    CharacterJoint& j = *e.joint;
    Debug::Log("CharacterJoint on '" + (j.gameObject() ? j.gameObject()->name() : std::string("?")) + "' broke");
    // Makes BuildJoints skip the joint from now on, and UpdateJoinedPairs drop its pair so that
    // the two objects can collide again.
    j.broken_ = true;
    world_->removeConstraint(e.constraint.get());
    e.constraint.reset();
    e.a = e.b = nullptr;
  }
}

}  // namespace detail
}  // namespace engine
