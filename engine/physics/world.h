#pragma once
// Engine-internal: the Bullet world behind engine/physics. Not for use outside engine/physics.
//
// Every collider in the world is one Bullet collision object: a btRigidBody for the collider
// that a dynamic Rigidbody drives, a kinematic collision object moved by its transform
// otherwise. The broadphase is a dbvt; its pair filter applies the pair rules (see
// docs/engine.md, "Physics"), so the trigger stage reads the overlapping pairs straight from the
// dispatcher's manifolds.

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/physics/colliders.h"

namespace engine {
struct ControllerColliderHit;
class CharacterJoint;
class Rigidbody;
class ScriptBehaviour;
}

namespace engine::detail {

struct BodyState {
  std::unique_ptr<btTriangleMesh> mesh;
  std::unique_ptr<btCollisionShape> shape;
  std::unique_ptr<btCollisionObject> object;
  bool registered = false;  // enabled: in PhysicsWorld's list (in the Bullet world or refused)
  bool inWorld = false;
  bool refused = false;   // kept out for a pose or size that is not finite (error line written)
  bool dynamic = false;   // driven by a dynamic Rigidbody
  bool trigger = false;
  bool upright = false;   // a character controller's capsule: never turned
  bool ghost = false;     // its rigid body detects no collisions: pairs with nothing
  // Dynamic, but a trigger at rest without gravity: nothing but a velocity set on it or a joint
  // can move it, so Bullet holds it as kinematic (not integrated, not solved) until one comes.
  bool idle = false;
  const Transform* transform = nullptr;  // the collider's, kept for the sync
  int layer = 0;
  Vector3 scale{1.0f};      // world scale the shape was built for
  Vector3 lastPosition{0.0f};  // pose last synced or written back (dynamic bodies)
  Quaternion lastRotation{1.0f, 0.0f, 0.0f, 0.0f};
  Rigidbody* rigidbody = nullptr;  // the body driving it, while dynamic (set when built)
  // The behaviours of the collider's object, as of ComponentChangeCount() == receiversAt.
  std::vector<ScriptBehaviour*> receivers;
  std::uint64_t receiversAt = 0;
  bool receiversKnown = false;
  bool staysWanted = true;  // some receiver has OnTriggerStay (kTriggerStay)
  std::uint64_t heldFor = 0;  // the trigger delivery that last kept it alive
  bool placed = false;  // listed in PhysicsWorld::placed_
  std::uint64_t registeredAt = 0;  // registrations before this one's (the order of colliders_)
};

class PhysicsWorld {
public:
  PhysicsWorld();
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // The world; created on first use, gone after Destroy.
  static PhysicsWorld& Get();
  static PhysicsWorld* IfExists();
  static void Destroy();

  // A collider became enabled / stopped being enabled.
  void Register(Collider* collider);
  void Unregister(Collider* collider);
  // A collider freed while still registered: leaves without exit messages.
  void Forget(Collider* collider);
  // Its shape, trigger flag or body kind changed: rebuilt in place (pairs kept).
  void Rebuild(Collider* collider);
  // The colliders of an object whose rigid body changed.
  void RebuildObject(GameObject* go);

  void SyncAll();
  // SyncAll for the physics stage, whose Step follows at once: boxes are left to the step.
  void SyncBeforeStep();
  void SyncOne(Collider* collider);
  void Step(float dt);
  // The broadphase boxes of the step: what the stage's sync placed and the simulated bodies.
  void UpdateBoxes();
  void DeliverTriggers();

  bool ShouldPair(const Collider* a, const Collider* b) const;
  bool LayersCollide(int a, int b) const { return (matrix_[a & 31] >> (b & 31) & 1u) != 0; }
  void SetLayersCollide(int a, int b, bool collide);

  btDiscreteDynamicsWorld& bullet() { return *world_; }
  const std::vector<Collider*>& colliders() const { return colliders_; }
  btRigidBody* RigidBodyOf(Collider* collider);
  // An idle body becomes a simulated one (before a velocity is set on it or a joint takes it).
  void Wake(btRigidBody* body);
  // The simulated body of an object's rigid body; null when it is not simulated.
  btRigidBody* RigidBodyOf(const GameObject* go);

  // Joints: enabled ones are listed; each is a constraint between the bodies as they are when
  // the step runs (built again after either body was rebuilt).
  void AddJoint(CharacterJoint* joint);
  void RemoveJoint(CharacterJoint* joint);
  void JointChanged(CharacterJoint* joint);
  bool JointActive(const CharacterJoint* joint) const;

  Vector3 gravity{0.0f, -9.81f, 0.0f};
  bool queriesHitTriggers = true;
  bool autoSyncTransforms = true;

private:
  struct PairKey {
    std::uint64_t a = 0, b = 0;  // instance ids, a < b
    Collider* ca = nullptr;
    Collider* cb = nullptr;
    bool operator<(const PairKey& o) const { return a != o.a ? a < o.a : b < o.b; }
    bool operator==(const PairKey& o) const { return a == o.a && b == o.b; }
  };
  struct PendingExit {
    std::shared_ptr<Collider> a, b;
    std::shared_ptr<GameObject> ga, gb;  // keep both objects' memory for the delivery
  };

  void AddToWorld(Collider* c);
  void RemoveFromWorld(Collider* c);
  // False (with an error line) when the pose or shape is not finite; builds the shape.
  bool BuildBody(Collider* c, const Vector3& position, const Quaternion& rotation, const Vector3& scale);
  void PlaceBody(Collider* c, const Vector3& position, const Quaternion& rotation);
  void QueueExits(Collider* c);
  // Lists a body Bullet now simulates in simulated_, at its place in registration order.
  void AddSimulated(Collider* c);
  void Drop(Collider* c);
  static PendingExit Hold(Collider* a, Collider* b);
  void DropJointsOf(btRigidBody* body);
  void DropConstraint(CharacterJoint* joint);
  void BuildJoints(float dt);
  void UpdateJoinedPairs();
  bool Joined(const GameObject* a, const GameObject* b) const;
  void CheckJointBreaks();

  std::unique_ptr<btDefaultCollisionConfiguration> config_;
  std::unique_ptr<btCollisionDispatcher> dispatcher_;
  std::unique_ptr<btCollisionAlgorithmCreateFunc> boxBox_;  // box pairs: triggers by overlap alone
  std::unique_ptr<btDbvtBroadphase> broadphase_;
  std::unique_ptr<btOverlapFilterCallback> filter_;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
  std::unique_ptr<btDiscreteDynamicsWorld> world_;

  // What the sync compares to find the colliders whose object moved: the object's world pose,
  // scale and layer as the last sync saw them, kept side by side for a fast pass.
  struct SyncEntry {
    const Transform* transform;
    const GameObject* object;
    Vector3 position;
    Quaternion rotation;
    Vector3 scale;
    int layer;
  };
  static SyncEntry Seen(const Collider* c);
  // SyncOne with the object's pose as the sync's comparison just took it.
  void SyncOne(Collider* c, const SyncEntry* seen);
  static bool Moved(SyncEntry& seen);

  std::vector<Collider*> colliders_;  // registered, in registration order
  std::vector<SyncEntry> seen_;       // one per entry of colliders_
  bool stageSync_ = false;            // within SyncBeforeStep
  std::vector<Collider*> placed_;     // placed by the stage's sync, boxes left to the step
  std::vector<Collider*> simulated_;  // with a body Bullet moves (dynamic, not idle), in registration order
  std::uint64_t registrations_ = 0;
  bool synced_ = false;               // SyncAll ran at syncedAt_ (Transform::ChangeCount)
  std::uint64_t syncedAt_ = 0;
  std::vector<PairKey> pairs_;        // trigger pairs overlapping at the last trigger stage, sorted
  std::vector<PendingExit> exits_;
  std::uint64_t delivery_ = 0;        // trigger deliveries so far
  btVector3 appliedGravity_;          // the gravity last handed to Bullet
  struct JointEntry {
    CharacterJoint* joint = nullptr;
    std::unique_ptr<btConeTwistConstraint> constraint;
    btRigidBody* a = nullptr;  // the joint's own body, null when it is not simulated
    btRigidBody* b = nullptr;  // the connected body, null when none or not simulated
  };
  std::vector<JointEntry> joints_;  // enabled, in enabling order
  std::vector<std::pair<const GameObject*, const GameObject*>> joined_;  // never colliding
  std::uint32_t matrix_[32];
};

// Pose of a collider's shape in the world: the object's pose with the scaled centre.
void ColliderPose(const Collider& c, Vector3* position, Quaternion* rotation, Vector3* scale);
bool Finite(const Vector3& v);
bool Finite(const Quaternion& q);
inline btVector3 ToBt(const Vector3& v) { return btVector3(v.x, v.y, v.z); }
inline Vector3 FromBt(const btVector3& v) { return Vector3(v.x(), v.y(), v.z()); }
inline btQuaternion ToBt(const Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quaternion FromBt(const btQuaternion& q) { return Quaternion(q.w(), q.x(), q.y(), q.z()); }
// OnControllerColliderHit of the object's behaviours, one per hit.
void SendControllerHits(GameObject* go, const std::vector<ControllerColliderHit>& hits);
inline Collider* ColliderOf(const btCollisionObject* o) {
  return o ? static_cast<Collider*>(o->getUserPointer()) : nullptr;
}

}  // namespace engine::detail
