#pragma once
// The ragdoll description a combatant model keeps under the named-node key "Ragdoll": which
// physics components (box, capsule and sphere colliders, rigid bodies, character joints) go on
// which node of the model's skeleton with which settings, which nodes are hidden meanwhile, and
// the launch velocity. Every record names its node by a hierarchy path (ComponentRefrence), so
// one description, loaded with the model's bundle, serves every instance of the model; Launch
// and Rest change only the instance under the root they are given.
//
// Poses and velocities of the rigid body records are relative to the model's root (its pose and
// scale), so a model placed anywhere keeps its bones where they are when it falls.
//
// Asset type "RagdollAsset"; its JSON payload is described in docs/formats.md.

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/physics/joints.h"

namespace engine {
class BoxCollider;
class CapsuleCollider;
class CharacterJoint;
class Rigidbody;
class SphereCollider;
class Transform;
}  // namespace engine

namespace Ragdoll {

struct SoftJointLimit {
  float limit = 0.0f;
  float bounciness = 0.0f;
  float contactDistance = 0.0f;
  float bouncyness = 0.0f;  // kept, never applied

  engine::SoftJointLimit ToEngine() const { return {limit, bounciness, contactDistance}; }
  static SoftJointLimit FromEngine(const engine::SoftJointLimit& l) { return {l.limit, l.bounciness, l.contactDistance, 0.0f}; }
};

struct SoftJointLimitSpring {
  float spring = 0.0f;
  float damper = 0.0f;

  engine::SoftJointLimitSpring ToEngine() const { return {spring, damper}; }
  static SoftJointLimitSpring FromEngine(const engine::SoftJointLimitSpring& s) { return {s.spring, s.damper}; }
};

}  // namespace Ragdoll

class ComponentBase {
public:
  virtual ~ComponentBase() = default;
  std::string Path;

  // Puts the record's component on its node (adding it when missing) and applies the record.
  virtual void Export(engine::Transform* root) const {}

  // The T on the node that Path names below root, added when the node has none. Null, with an
  // error line, when the path names no node.
  template <class T>
  T* GetComponent(engine::Transform* root) const {
    engine::GameObject* node = Node(root);
    if (node == nullptr) return nullptr;
    if (T* found = node->GetComponent<T>()) return found;
    return node->AddComponent<T>();
  }
  // Destroys (deferred, at the end of the frame) what GetComponent<T> answers.
  template <class T>
  void Clear(engine::Transform* root) const {
    if (T* c = GetComponent<T>(root)) engine::Destroy(c);
  }

protected:
  engine::GameObject* Node(engine::Transform* root) const;
};

// Record values start as the engine components' own defaults, so a readable source may leave out
// what it does not change.
class RigidbodyRagdoll : public ComponentBase {
public:
  float angularDrag = 0.05f;
  engine::Vector3 angularVelocity{0.0f};
  engine::Vector3 centerOfMass{0.0f};
  int collisionDetectionMode = 0;
  int constraints = 0;
  bool detectCollisions = true;
  float drag = 0.0f;
  bool freezeRotation = false;
  engine::Vector3 inertiaTensor{1.0f};  // kept, never applied
  engine::Quaternion inertiaTensorRotation{1.0f, 0.0f, 0.0f, 0.0f};
  int interpolation = 0;
  bool isKinematic = false;
  float mass = 1.0f;
  float maxAngularVelocity = 7.0f;
  float maxDepenetrationVelocity = 1e32f;
  engine::Vector3 position{0.0f};
  engine::Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
  float sleepThreshold = 0.005f;
  int solverIterations = 6;
  int solverVelocityIterations = 1;
  bool useGravity = true;
  engine::Vector3 velocity{0.0f};

  void Export(engine::Transform* root) const override;
};

class JointRagdoll : public ComponentBase {
public:
  engine::Vector3 anchor{0.0f};
  bool autoConfigureConnectedAnchor = true;
  engine::Vector3 axis{1.0f, 0.0f, 0.0f};
  float breakForce = std::numeric_limits<float>::infinity();
  float breakTorque = std::numeric_limits<float>::infinity();
  engine::Vector3 connectedAnchor{0.0f};
  std::string connectedBody;  // hierarchy path of the node whose rigid body the joint connects to
  float connectedMassScale = 1.0f;
  bool enableCollision = false;
  bool enablePreprocessing = true;
  float massScale = 1.0f;
};

class CharacterRagdoll : public JointRagdoll {
public:
  bool enableProjection = false;
  Ragdoll::SoftJointLimit highTwistLimit;
  Ragdoll::SoftJointLimit lowTwistLimit;
  float projectionAngle = 180.0f;
  float projectionDistance = 0.1f;
  Ragdoll::SoftJointLimit swing1Limit;
  Ragdoll::SoftJointLimit swing2Limit;
  engine::Vector3 swingAxis{0.0f, 1.0f, 0.0f};
  Ragdoll::SoftJointLimitSpring swingLimitSpring;
  Ragdoll::SoftJointLimitSpring twistLimitSpring;

  void Export(engine::Transform* root) const override;
};

class ColliderRagdoll : public ComponentBase {
public:
  bool isTrigger = false;
  bool enabled = true;
};

class BoxColliderRagdoll : public ColliderRagdoll {
public:
  engine::Vector3 center{0.0f};
  engine::Vector3 size{1.0f};
  void Export(engine::Transform* root) const override;
};

class CapsuleColliderRagdoll : public ColliderRagdoll {
public:
  engine::Vector3 center{0.0f};
  int direction = 1;
  float height = 2.0f;
  float radius = 0.5f;
  void Export(engine::Transform* root) const override;
};

class SphereColliderRagdoll : public ColliderRagdoll {
public:
  engine::Vector3 center{0.0f};
  float radius = 0.5f;
  void Export(engine::Transform* root) const override;
};

class RagdollAsset : public engine::Object {
public:
  explicit RagdollAsset(std::string name = "RagdollAsset") : engine::Object(std::move(name)) {}
  const char* TypeName() const override { return "RagdollAsset"; }

  std::vector<RigidbodyRagdoll> mRigidbodys;
  std::vector<CharacterRagdoll> mCharacterJoints;
  std::vector<CapsuleColliderRagdoll> mCapsuleColliders;
  std::vector<BoxColliderRagdoll> mBoxColliders;
  std::vector<SphereColliderRagdoll> mSphereColliders;
  std::vector<std::string> DisableObjects;
  engine::Vector3 Velocity{0.0f};

  // Into ragdoll mode: the root's own behaviours and its character controller off, the
  // DisableObjects nodes hidden, then every record exported (boxes, rigid bodies, capsules,
  // joints, spheres). A null root does nothing.
  void Launch(engine::Transform* root) const;
  // Out of it: the root's behaviours, its character controller and its animator on again, the
  // hidden nodes shown. The exported components stay (the caller clears them).
  void Rest(engine::Transform* root) const;

  // The payload of a bundle's "RagdollAsset" record; throws engine::AssetLoadError on a payload
  // that is not the format.
  static std::shared_ptr<RagdollAsset> FromJson(const std::string& name, const std::string& json);
  // Registers the asset type (idempotent).
  static void RegisterType();
};
