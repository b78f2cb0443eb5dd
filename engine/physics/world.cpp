#include "engine/physics/world.h"

#include <BulletCollision/CollisionDispatch/btBoxBoxCollisionAlgorithm.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <typeinfo>

#include "engine/core/component_changes.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/rigidbody.h"

namespace engine {
namespace detail {

// Calls the physics messages of ScriptBehaviour (they are protected there).
struct PhysicsMessages {
  enum class Kind { Enter, Stay, Exit };
  static void Trigger(ScriptBehaviour& b, Kind kind, Collider* other) {
    switch (kind) {
      case Kind::Enter: b.OnTriggerEnter(other); break;
      case Kind::Stay: b.OnTriggerStay(other); break;
      case Kind::Exit: b.OnTriggerExit(other); break;
    }
  }
  static void ControllerHit(ScriptBehaviour& b, const ControllerColliderHit& hit) { b.OnControllerColliderHit(hit); }
  static bool WantsStay(const ScriptBehaviour& b) { return (b.messages_ & ScriptBehaviour::kTriggerStay) != 0; }
};

namespace {

// A plain pointer, not a static object: colliders may outlive a static at process exit. The
// module's shutdown frees it.
PhysicsWorld* g_world = nullptr;

template <class F>
void Guarded(F&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    Debug::LogException(e.what(), StackTraceOf(e));
  } catch (...) {
    Debug::LogException("unknown exception in a physics message");
  }
}

// Every enabled behaviour of the object at delivery time, in component order.
template <class F>
void ForEachBehaviour(GameObject* go, F&& fn) {
  if (go == nullptr || go->IsDestroyed()) return;
  for (ScriptBehaviour* b : go->GetComponents<ScriptBehaviour>()) {
    if (b->IsDestroyed() || !b->isActiveAndEnabled()) continue;
    Guarded([&] { fn(*b); });
  }
}

// Brings the collider's cache of its object's behaviours up to date: the object's list is taken
// again only after some object's component list changed.
void RefreshReceivers(BodyState& s, const GameObject& go, std::uint64_t now) {
  if (s.receiversKnown && s.receiversAt == now) return;
  s.receivers = go.GetComponents<ScriptBehaviour>();
  s.receiversAt = now;
  s.receiversKnown = true;
  s.staysWanted = false;
  for (const ScriptBehaviour* b : s.receivers) s.staysWanted = s.staysWanted || PhysicsMessages::WantsStay(*b);
}

// Whether some behaviour of the collider's object has OnTriggerStay (enabled or not: an earlier
// handler of the delivery may enable it). True when it cannot tell.
bool WantsStay(Collider* c) {
  GameObject* go = c->gameObject();
  if (go == nullptr || go->IsDestroyed()) return false;
  BodyState* s = c->body_state();
  if (s == nullptr) return true;
  RefreshReceivers(*s, *go, ComponentChangeCount());
  return s->staysWanted;
}

// The behaviours of a collider's object, from the collider's cache (RefreshReceivers). Same
// order and checks as ForEachBehaviour; a handler that changes lists is seen by the next
// delivery.
template <class F>
void ForEachReceiver(Collider* c, GameObject* go, F&& fn) {
  if (go == nullptr || go->IsDestroyed()) return;
  BodyState* s = c != nullptr ? c->body_state() : nullptr;
  if (s == nullptr || c->gameObject() != go) {
    ForEachBehaviour(go, fn);
    return;
  }
  const std::uint64_t now = ComponentChangeCount();
  RefreshReceivers(*s, *go, now);
  // Taken out while the handlers run, so that a nested delivery cannot change it under the loop.
  std::vector<ScriptBehaviour*> list = std::move(s->receivers);
  s->receiversKnown = false;
  for (ScriptBehaviour* b : list) {
    if (b->IsDestroyed() || !b->isActiveAndEnabled()) continue;
    Guarded([&] { fn(*b); });
  }
  if (!s->receiversKnown && ComponentChangeCount() == now) {
    s->receivers = std::move(list);
    s->receiversKnown = true;
  }
}

// Box against box where either side is a trigger: only whether the boxes overlap matters (the
// trigger stage reads the sign of the contact distance), so a separating-axis test with one
// contact replaces the contact generation of btBoxBoxCollisionAlgorithm. The axes and their
// tolerances are the ones that algorithm separates on: the six face normals exactly, the nine
// edge cross products with 1e-5 added to each |cosine|. Solid pairs keep Bullet's algorithm.
class TriggerBoxBoxAlgorithm : public btCollisionAlgorithm {
public:
  TriggerBoxBoxAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* a,
                         const btCollisionObjectWrapper* b)
      : btCollisionAlgorithm(ci) {
    if (m_dispatcher->needsCollision(a->getCollisionObject(), b->getCollisionObject()))
      manifold_ = m_dispatcher->getNewManifold(a->getCollisionObject(), b->getCollisionObject());
  }
  ~TriggerBoxBoxAlgorithm() override {
    if (manifold_ != nullptr) m_dispatcher->releaseManifold(manifold_);
  }
  TriggerBoxBoxAlgorithm(const TriggerBoxBoxAlgorithm&) = delete;
  TriggerBoxBoxAlgorithm& operator=(const TriggerBoxBoxAlgorithm&) = delete;

  void processCollision(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b, const btDispatcherInfo&,
                        btManifoldResult* out) override {
    btScalar overlap = 0;
    if (Refresh(a->getCollisionShape(), a->getWorldTransform(), b->getCollisionShape(), b->getWorldTransform(),
                &overlap))
      return;
    out->setPersistentManifold(manifold_);
    manifold_->clearManifold();
    const btTransform& ta = a->getWorldTransform();
    const btTransform& tb = b->getWorldTransform();
    btVector3 normal = ta.getOrigin() - tb.getOrigin();
    normal = normal.fuzzyZero() ? btVector3(0, 1, 0) : normal.normalized();
    out->addContactPoint(normal, (ta.getOrigin() + tb.getOrigin()) * btScalar(0.5), -overlap);
  }
  btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                 btManifoldResult*) override {
    return 1;
  }
  void getAllContactManifolds(btManifoldArray& manifolds) override {
    if (manifold_ != nullptr) manifolds.push_back(manifold_);
  }

  // The pair's test at a step, as far as it needs no manifold result: true when done (apart, or
  // still overlapping with its one contact given the new depth); false when a first contact is
  // to be added, with the overlap.
  bool Refresh(const btCollisionShape* sa, const btTransform& ta, const btCollisionShape* sb, const btTransform& tb,
               btScalar* overlap) {
    if (manifold_ == nullptr) return true;
    *overlap = Overlap(static_cast<const btBoxShape*>(sa), ta, static_cast<const btBoxShape*>(sb), tb);
    if (*overlap < 0) {
      if (manifold_->getNumContacts() > 0) manifold_->clearManifold();
      return true;
    }
    // Still overlapping: the one contact only takes the new depth (its sign is all that is read).
    if (manifold_->getNumContacts() == 1) {
      manifold_->getContactPoint(0).m_distance1 = -*overlap;
      return true;
    }
    return false;
  }

  // The dispatcher's near callback: a pair of this algorithm that needs no new contact is
  // refreshed without the wrappers and manifold result of Bullet's callback.
  static void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
    if (pair.m_algorithm != nullptr && info.m_dispatchFunc == btDispatcherInfo::DISPATCH_DISCRETE &&
        typeid(*pair.m_algorithm) == typeid(TriggerBoxBoxAlgorithm)) {
      const auto* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
      const auto* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
      if (!dispatcher.needsCollision(a, b)) return;
      btScalar overlap = 0;
      if (static_cast<TriggerBoxBoxAlgorithm*>(pair.m_algorithm)
              ->Refresh(a->getCollisionShape(), a->getWorldTransform(), b->getCollisionShape(), b->getWorldTransform(),
                        &overlap))
        return;
    }
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
  }

  // The smallest overlap over the separating axes (not normalised for the edge axes); negative
  // when some axis separates the boxes. Touching boxes overlap by 0.
  static btScalar Overlap(const btBoxShape* sa, const btTransform& wa, const btBoxShape* sb, const btTransform& wb) {
    const btVector3 a = sa->getHalfExtentsWithMargin();
    const btVector3 b = sb->getHalfExtentsWithMargin();
    const btMatrix3x3& ba = wa.getBasis();
    const btMatrix3x3& bb = wb.getBasis();
    const btVector3 t = (wb.getOrigin() - wa.getOrigin()) * ba;  // in A's frame
    // Boxes turned alike (unturned ones, most often): the face axes are shared and decide alone;
    // an edge axis only ever adds its tolerance to a face axis's reach or reaches just that far
    // itself, which changes the depth but not its sign.
    if (ba[0] == bb[0] && ba[1] == bb[1] && ba[2] == bb[2])
      return std::min({a[0] + b[0] - btFabs(t[0]), a[1] + b[1] - btFabs(t[1]), a[2] + b[2] - btFabs(t[2])});
    return TurnedOverlap(a, b, ba, bb, t);
  }

  // Overlap for boxes turned differently: A's half sizes a, B's b, their bases, B's centre in
  // A's frame.
  [[gnu::noinline]] static btScalar TurnedOverlap(const btVector3& a, const btVector3& b, const btMatrix3x3& ba,
                                                  const btMatrix3x3& bb, const btVector3& t) {
    const btMatrix3x3 r = ba.transposeTimes(bb);  // r[i][j]: A's axis i against B's axis j
    btScalar q[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) q[i][j] = btFabs(r[i][j]);
    btScalar least = BT_LARGE_FLOAT;
    auto axis = [&least](btScalar distance, btScalar reach) {
      const btScalar s = reach - btFabs(distance);
      if (s < least) least = s;
    };
    for (int i = 0; i < 3; ++i) axis(t[i], a[i] + b[0] * q[i][0] + b[1] * q[i][1] + b[2] * q[i][2]);
    for (int j = 0; j < 3; ++j)
      axis(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j], b[j] + a[0] * q[0][j] + a[1] * q[1][j] + a[2] * q[2][j]);
    if (least < 0) return least;
    constexpr btScalar kEdgeFudge = btScalar(1.0e-5);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) q[i][j] += kEdgeFudge;
    for (int i = 0; i < 3; ++i) {
      const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
      for (int j = 0; j < 3; ++j) {
        const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
        // Axis A_i x B_j.
        axis(t[i2] * r[i1][j] - t[i1] * r[i2][j],
             a[i1] * q[i2][j] + a[i2] * q[i1][j] + b[j1] * q[i][j2] + b[j2] * q[i][j1]);
      }
    }
    return least;
  }

  struct CreateFunc : public btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* a,
                                                   const btCollisionObjectWrapper* b) override {
      const int triggerFlag = btCollisionObject::CF_NO_CONTACT_RESPONSE;
      if ((a->getCollisionObject()->getCollisionFlags() & triggerFlag) != 0 ||
          (b->getCollisionObject()->getCollisionFlags() & triggerFlag) != 0) {
        void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(TriggerBoxBoxAlgorithm));
        return new (mem) TriggerBoxBoxAlgorithm(ci, a, b);
      }
      void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(btBoxBoxCollisionAlgorithm));
      return new (mem) btBoxBoxCollisionAlgorithm(nullptr, ci, a, b);
    }
  };

private:
  btPersistentManifold* manifold_ = nullptr;
};

class PairFilter : public btOverlapFilterCallback {
public:
  explicit PairFilter(const PhysicsWorld* world) : world_(world) {}
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    const Collider* a = ColliderOf(static_cast<const btCollisionObject*>(p0->m_clientObject));
    const Collider* b = ColliderOf(static_cast<const btCollisionObject*>(p1->m_clientObject));
    return a != nullptr && b != nullptr && world_->ShouldPair(a, b);
  }

private:
  const PhysicsWorld* world_;
};

// Bullet's world, except that idle bodies (see BodyState) take no velocity from their placements
// as kinematic ones do: at rest, they have none; and that the boxes of objects that did not move
// are not handed to the broadphase again.
class DynamicsWorld : public btDiscreteDynamicsWorld {
public:
  DynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
                btCollisionConfiguration* config, PhysicsWorld* owner)
      : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config), owner_(owner) {}

  // Bullet hands the box of every object to the broadphase at each step, moved or not; the dbvt
  // broadphase then takes each out of its set of resting proxies and looks for new pairs of it.
  // Only the boxes that can have changed are handed on (PhysicsWorld::UpdateBoxes).
  void updateAabbs() override { owner_->UpdateBoxes(); }

protected:
  // Bullet takes the velocity of each kinematic rigid body from its placements. The only
  // kinematic rigid bodies here are idle ones (colliders moved by their transforms, kinematic
  // Rigidbody components included, are plain collision objects), which have none: nothing to
  // take, and no pass over every object.
  void saveKinematicState(btScalar) override {}

private:
  PhysicsWorld* owner_;
};

std::string Describe(const Collider& c) {
  std::string name = c.gameObject() ? c.gameObject()->name() : std::string("?");
  return std::string(c.TypeName()) + " on '" + name + "'";
}

float MaxAbs(float a, float b) { return std::max(std::fabs(a), std::fabs(b)); }
constexpr float kMinSize = 1e-4f;

// The first collider of the object that a rigid body can drive (not a character controller).
const Collider* DrivingCollider(const GameObject& go) {
  for (Collider* c : go.GetComponents<Collider>())
    if (dynamic_cast<CharacterController*>(c) == nullptr) return c;
  return nullptr;
}

// A collider's instance id kept on its Bullet object (the two user indices, low half first).
// The trigger flag is the object's CF_NO_CONTACT_RESPONSE.
void CarryInstanceId(btCollisionObject* o, std::uint64_t id) {
  o->setUserIndex(static_cast<int>(static_cast<std::uint32_t>(id)));
  o->setUserIndex2(static_cast<int>(static_cast<std::uint32_t>(id >> 32)));
}
std::uint64_t InstanceIdOf(const btCollisionObject* o) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(o->getUserIndex())) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(o->getUserIndex2())) << 32;
}

void Unlist(std::vector<Collider*>& list, const Collider* c) {
  if (auto it = std::find(list.begin(), list.end(), c); it != list.end()) list.erase(it);
}

bool IsDynamic(const Collider& c) {
  const Rigidbody* rb = c.attachedRigidbody();
  if (rb == nullptr || !rb->isActiveAndEnabled() || rb->isKinematic()) return false;
  if (dynamic_cast<const MeshCollider*>(&c) != nullptr) return false;
  return DrivingCollider(*c.gameObject()) == &c;
}

}  // namespace

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Quaternion& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

void ColliderPose(const Collider& c, Vector3* position, Quaternion* rotation, Vector3* scale) {
  // One walk up the hierarchy for all three (the world pose is read for every collider at every
  // sync): the same products as Transform's position, rotation and lossyScale.
  const BodyState* s = c.body_state();
  const Transform* t = s != nullptr && s->transform != nullptr ? s->transform : c.transform();
  Vector3 lossy = t->localScale();
  Quaternion r = t->localRotation();
  Vector3 p = t->localPosition() + r * (c.center() * lossy);
  for (const Transform* up = t->parent(); up != nullptr; up = up->parent()) {
    p = up->localPosition() + up->localRotation() * (up->localScale() * p);
    r = up->localRotation() * r;
    lossy = up->localScale() * lossy;
  }
  *position = p;
  // A controller's capsule stays upright whatever its object's rotation.
  *rotation = s != nullptr && s->upright ? QuaternionIdentity() : r;
  *scale = Vector3(std::fabs(lossy.x), std::fabs(lossy.y), std::fabs(lossy.z));
}

PhysicsWorld::PhysicsWorld() {
  config_ = std::make_unique<btDefaultCollisionConfiguration>();
  dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
  boxBox_ = std::make_unique<TriggerBoxBoxAlgorithm::CreateFunc>();
  dispatcher_->registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, boxBox_.get());
  dispatcher_->setNearCallback(&TriggerBoxBoxAlgorithm::NearCallback);
  broadphase_ = std::make_unique<btDbvtBroadphase>();
  // Pairs are found once per step, after every body has been placed, rather than for each body
  // as it is added or moved: a body moved into the spot another is about to leave makes no pair
  // that the step then has to clean up, and removing a body never walks pairs it would only have
  // had for a moment. Nothing reads the pair cache between a sync and the step's own collide.
  broadphase_->m_deferedcollide = true;
  filter_ = std::make_unique<PairFilter>(this);
  broadphase_->getOverlappingPairCache()->setOverlapFilterCallback(filter_.get());
  solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
  world_ = std::make_unique<DynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(), config_.get(), this);
  appliedGravity_ = ToBt(gravity);
  world_->setGravity(appliedGravity_);
  for (auto& row : matrix_) row = 0xffffffffu;
}

PhysicsWorld::~PhysicsWorld() {
  for (JointEntry& e : joints_)
    if (e.constraint) world_->removeConstraint(e.constraint.get());
  joints_.clear();
  // Colliders still enabled keep their components; they only leave the world.
  for (Collider* c : colliders_) {
    RemoveFromWorld(c);
    c->body_.reset();
  }
  colliders_.clear();
  pairs_.clear();
  exits_.clear();
}

PhysicsWorld& PhysicsWorld::Get() {
  if (g_world == nullptr) g_world = new PhysicsWorld();
  return *g_world;
}
PhysicsWorld* PhysicsWorld::IfExists() { return g_world; }
void PhysicsWorld::Destroy() {
  PhysicsWorld* w = g_world;
  g_world = nullptr;
  delete w;
}

void PhysicsWorld::SetLayersCollide(int a, int b, bool collide) {
  auto set = [&](int x, int y) {
    if (collide)
      matrix_[x] |= 1u << y;
    else
      matrix_[x] &= ~(1u << y);
  };
  set(a, b);
  set(b, a);
  // Pairs already found were filtered with the old matrix: every body is placed again.
  for (Collider* c : colliders_) Rebuild(c);
}

bool PhysicsWorld::ShouldPair(const Collider* a, const Collider* b) const {
  if (a->gameObject() == b->gameObject()) return false;
  const BodyState& sa = *a->body_;
  const BodyState& sb = *b->body_;
  if (!LayersCollide(sa.layer, sb.layer)) return false;
  if (sa.ghost || sb.ghost) return false;
  if (!joined_.empty() && Joined(a->gameObject(), b->gameObject())) return false;
  if (sa.trigger || sb.trigger) return true;
  return sa.dynamic || sb.dynamic;
}

void PhysicsWorld::Register(Collider* c) {
  if (!c->body_) c->body_ = std::make_unique<BodyState>();
  if (c->body_->registered) return;
  c->body_->registered = true;
  c->body_->registeredAt = registrations_++;
  c->body_->upright = dynamic_cast<CharacterController*>(c) != nullptr;
  c->body_->transform = c->transform();
  colliders_.push_back(c);
  seen_.push_back(Seen(c));
  AddToWorld(c);
}

PhysicsWorld::SyncEntry PhysicsWorld::Seen(const Collider* c) {
  SyncEntry e{c->transform(), c->gameObject(), Vector3(0.0f), Quaternion(1.0f, 0.0f, 0.0f, 0.0f), Vector3(1.0f), 0};
  Moved(e);
  return e;
}

bool PhysicsWorld::Moved(SyncEntry& e) {
  const Transform* t = e.transform;
  Vector3 p = t->localPosition();
  Quaternion r = t->localRotation();
  Vector3 sc = t->localScale();
  for (const Transform* up = t->parent(); up != nullptr; up = up->parent()) {
    p = up->localPosition() + up->localRotation() * (up->localScale() * p);
    r = up->localRotation() * r;
    sc = up->localScale() * sc;
  }
  int layer = e.object->layer();
  // NaN never compares equal: a pose that is not finite is looked at every time.
  if (p == e.position && r == e.rotation && sc == e.scale && layer == e.layer) return false;
  e.position = p;
  e.rotation = r;
  e.scale = sc;
  e.layer = layer;
  return true;
}

void PhysicsWorld::Unregister(Collider* c) {
  if (!c->body_ || !c->body_->registered) return;
  QueueExits(c);
  RemoveFromWorld(c);
  c->body_->refused = false;
  Drop(c);
}

void PhysicsWorld::Drop(Collider* c) {
  c->body_->registered = false;
  auto it = std::find(colliders_.begin(), colliders_.end(), c);
  seen_.erase(seen_.begin() + (it - colliders_.begin()));
  colliders_.erase(it);
}

void PhysicsWorld::Forget(Collider* c) {
  if (!c->body_ || !c->body_->registered) return;
  pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(), [&](const PairKey& k) { return k.ca == c || k.cb == c; }),
               pairs_.end());
  RemoveFromWorld(c);
  Drop(c);
}

void PhysicsWorld::Rebuild(Collider* c) {
  if (!c->body_ || !c->body_->registered) return;
  RemoveFromWorld(c);
  c->body_->refused = false;  // a new setting gets its own error line
  AddToWorld(c);
}

void PhysicsWorld::RebuildObject(GameObject* go) {
  if (go == nullptr) return;
  for (Collider* c : go->GetComponents<Collider>()) Rebuild(c);
}

btRigidBody* PhysicsWorld::RigidBodyOf(Collider* c) {
  if (c == nullptr || !c->body_ || !c->body_->inWorld || !c->body_->dynamic) return nullptr;
  return btRigidBody::upcast(c->body_->object.get());
}

bool PhysicsWorld::BuildBody(Collider* c, const Vector3& position, const Quaternion& rotation, const Vector3& scale) {
  BodyState& s = *c->body_;
  auto refuse = [&](const std::string& why) {
    if (!s.refused) Debug::LogError("Physics: " + Describe(*c) + " " + why + ": kept out of the world");
    s.refused = true;
    return false;
  };
  if (!Finite(position) || !Finite(rotation) || !Finite(scale) || !Finite(c->center()))
    return refuse("has a pose that is not finite");

  if (auto* box = dynamic_cast<const BoxCollider*>(c)) {
    Vector3 half = box->size() * scale * 0.5f;
    if (!Finite(half)) return refuse("has a size that is not finite");
    btVector3 h(std::max(std::fabs(half.x), kMinSize), std::max(std::fabs(half.y), kMinSize),
                std::max(std::fabs(half.z), kMinSize));
    auto shape = std::make_unique<btBoxShape>(h);
    shape->setMargin(std::min(btScalar(0.04), h.minAxis() == 0 ? h.x() : h[h.minAxis()] * btScalar(0.5)));
    s.shape = std::move(shape);
  } else if (auto* sphere = dynamic_cast<const SphereCollider*>(c)) {
    float r = std::fabs(sphere->radius()) * std::max({scale.x, scale.y, scale.z});
    if (!std::isfinite(r)) return refuse("has a radius that is not finite");
    s.shape = std::make_unique<btSphereShape>(std::max(r, kMinSize));
  } else if (dynamic_cast<const CapsuleCollider*>(c) || dynamic_cast<const CharacterController*>(c)) {
    int axis = 1;
    float radius = 0, height = 0;
    if (auto* cap = dynamic_cast<const CapsuleCollider*>(c)) {
      axis = cap->direction();
      radius = cap->radius();
      height = cap->height();
    } else {
      auto* cc = static_cast<const CharacterController*>(c);
      radius = cc->radius();
      height = cc->height();
    }
    float cross = axis == 0 ? MaxAbs(scale.y, scale.z) : axis == 1 ? MaxAbs(scale.x, scale.z) : MaxAbs(scale.x, scale.y);
    float r = std::max(std::fabs(radius) * cross, kMinSize);
    float h = std::fabs(height) * scale[axis];
    if (!std::isfinite(r) || !std::isfinite(h)) return refuse("has a size that is not finite");
    float cylinder = std::max(h - 2.0f * r, 0.0f);
    if (axis == 0)
      s.shape = std::make_unique<btCapsuleShapeX>(r, cylinder);
    else if (axis == 2)
      s.shape = std::make_unique<btCapsuleShapeZ>(r, cylinder);
    else
      s.shape = std::make_unique<btCapsuleShape>(r, cylinder);
  } else if (auto* meshc = dynamic_cast<const MeshCollider*>(c)) {
    const auto& v = meshc->vertices();
    const auto& t = meshc->triangles();
    if (t.size() % 3 != 0) return refuse("has a triangle list whose length is not a multiple of 3");
    for (std::int32_t i : t)
      if (i < 0 || static_cast<std::size_t>(i) >= v.size()) return refuse("has a triangle index out of range");
    for (const Vector3& p : v)
      if (!Finite(p)) return refuse("has a vertex that is not finite");
    if (t.empty()) return false;  // nothing to collide with yet: out of the world, not an error
    auto mesh = std::make_unique<btTriangleMesh>();
    for (std::size_t i = 0; i < t.size(); i += 3) {
      auto at = [&](std::size_t k) { return ToBt(v[static_cast<std::size_t>(t[k])] * scale); };
      mesh->addTriangle(at(i), at(i + 1), at(i + 2));
    }
    s.shape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true);
    s.mesh = std::move(mesh);
  } else {
    return refuse("has no shape");
  }
  return true;
}

void PhysicsWorld::PlaceBody(Collider* c, const Vector3& position, const Quaternion& rotation) {
  BodyState& s = *c->body_;
  btTransform t(ToBt(rotation), ToBt(position));
  s.object->setWorldTransform(t);
  s.object->setInterpolationWorldTransform(t);
  if (auto* rb = btRigidBody::upcast(s.object.get())) {
    // An idle body is held as kinematic: its world inertia is only taken again when it wakes.
    if (!s.idle) rb->setCenterOfMassTransform(t);
    rb->activate(true);
  }
  s.lastPosition = position;
  s.lastRotation = rotation;
  // The physics stage's step brings every box up to date itself, after all bodies are placed.
  if (stageSync_) {
    if (!s.placed) placed_.push_back(c);
    s.placed = true;
  } else {
    world_->updateSingleAabb(s.object.get());
  }
}

void PhysicsWorld::UpdateBoxes() {
  // Placed by the stage's sync (each once), and bodies Bullet moves. Objects added since took
  // their boxes as they were added; a placement outside the stage took its box at once.
  for (Collider* c : placed_) {
    BodyState& s = *c->body_;
    s.placed = false;
    if (s.inWorld) world_->updateSingleAabb(s.object.get());
  }
  placed_.clear();
  for (Collider* c : simulated_) world_->updateSingleAabb(c->body_->object.get());
}

void PhysicsWorld::AddToWorld(Collider* c) {
  BodyState& s = *c->body_;
  if (s.inWorld) return;
  Vector3 p, sc;
  Quaternion r;
  ColliderPose(*c, &p, &r, &sc);
  if (!BuildBody(c, p, r, sc)) {
    s.shape.reset();
    s.mesh.reset();
    return;
  }
  if (s.refused) Debug::Log("Physics: " + Describe(*c) + " is finite again: back in the world");
  s.refused = false;
  s.scale = sc;
  s.layer = c->gameObject()->layer();
  s.trigger = c->isTrigger();
  s.dynamic = IsDynamic(*c);
  {
    const Rigidbody* own = c->attachedRigidbody();
    s.ghost = own != nullptr && own->isActiveAndEnabled() && !own->detectCollisions();
  }
  btTransform t(ToBt(r), ToBt(p));
  if (s.dynamic) {
    Rigidbody* rb = c->attachedRigidbody();
    btVector3 inertia(0, 0, 0);
    s.shape->calculateLocalInertia(rb->mass(), inertia);
    btRigidBody::btRigidBodyConstructionInfo info(rb->mass(), nullptr, s.shape.get(), inertia);
    info.m_startWorldTransform = t;
    auto body = std::make_unique<btRigidBody>(info);
    if (s.trigger) body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    body->setUserPointer(c);
    CarryInstanceId(body.get(), c->GetInstanceID());
    body->setActivationState(DISABLE_DEACTIVATION);
    body->setLinearVelocity(ToBt(rb->velocity_));
    body->setAngularVelocity(ToBt(rb->angular_velocity_));
    if (!rb->useGravity()) body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    world_->addRigidBody(body.get(), -1, -1);
    if (!rb->useGravity()) body->setGravity(btVector3(0, 0, 0));
    s.idle = s.trigger && !rb->useGravity() && body->getLinearVelocity().isZero() && body->getAngularVelocity().isZero();
    if (s.idle) body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    s.object = std::move(body);
    s.rigidbody = rb;
  } else {
    auto object = std::make_unique<btCollisionObject>();
    object->setCollisionShape(s.shape.get());
    object->setWorldTransform(t);
    object->setInterpolationWorldTransform(t);
    int flags = btCollisionObject::CF_KINEMATIC_OBJECT;
    if (s.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    object->setCollisionFlags(flags);
    object->setActivationState(DISABLE_DEACTIVATION);
    object->setUserPointer(c);
    CarryInstanceId(object.get(), c->GetInstanceID());
    world_->addCollisionObject(object.get(), -1, -1);
    s.object = std::move(object);
  }
  s.lastPosition = p;
  s.lastRotation = r;
  s.inWorld = true;
  if (s.dynamic && !s.idle) AddSimulated(c);
  if (s.dynamic) c->attachedRigidbody()->Apply();
}

void PhysicsWorld::AddSimulated(Collider* c) {
  // In registration order, the order of colliders_: a body is written back before the bodies of
  // colliders registered after it, whenever it was rebuilt or woken.
  auto later = [](const Collider* x, const Collider* y) { return x->body_->registeredAt < y->body_->registeredAt; };
  simulated_.insert(std::upper_bound(simulated_.begin(), simulated_.end(), c, later), c);
}

void PhysicsWorld::RemoveFromWorld(Collider* c) {
  BodyState& s = *c->body_;
  if (s.inWorld) {
    if (s.dynamic)
      if (auto* body = btRigidBody::upcast(s.object.get())) {
        DropJointsOf(body);
        if (Rigidbody* rb = c->attachedRigidbody(); rb != nullptr) {
          rb->velocity_ = FromBt(body->getLinearVelocity());
          rb->angular_velocity_ = FromBt(body->getAngularVelocity());
        }
      }
    world_->removeCollisionObject(s.object.get());
    if (s.dynamic && !s.idle) Unlist(simulated_, c);
  }
  if (s.placed) {
    Unlist(placed_, c);
    s.placed = false;
  }
  s.object.reset();
  s.shape.reset();
  s.mesh.reset();
  s.inWorld = false;
  s.dynamic = false;
  s.idle = false;
  s.rigidbody = nullptr;
}

void PhysicsWorld::Wake(btRigidBody* body) {
  Collider* c = ColliderOf(body);
  if (c == nullptr || !c->body_ || !c->body_->idle) return;
  c->body_->idle = false;
  AddSimulated(c);
  body->setCollisionFlags(body->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
  body->setCenterOfMassTransform(body->getWorldTransform());
  body->setLinearVelocity(btVector3(0, 0, 0));
  body->setAngularVelocity(btVector3(0, 0, 0));
  body->activate(true);
}

PhysicsWorld::PendingExit PhysicsWorld::Hold(Collider* a, Collider* b) {
  PendingExit e;
  // The types are known: no dynamic cast.
  e.a = std::static_pointer_cast<Collider>(a->weak_from_this().lock());
  e.b = std::static_pointer_cast<Collider>(b->weak_from_this().lock());
  if (a->gameObject()) e.ga = std::static_pointer_cast<GameObject>(a->gameObject()->weak_from_this().lock());
  if (b->gameObject()) e.gb = std::static_pointer_cast<GameObject>(b->gameObject()->weak_from_this().lock());
  return e;
}

void PhysicsWorld::QueueExits(Collider* c) {
  std::vector<PairKey> kept;
  for (const PairKey& k : pairs_) {
    if (k.ca == c || k.cb == c)
      exits_.push_back(Hold(k.ca, k.cb));
    else
      kept.push_back(k);
  }
  pairs_.swap(kept);
}

void PhysicsWorld::SyncOne(Collider* c) { SyncOne(c, nullptr); }

void PhysicsWorld::SyncOne(Collider* c, const SyncEntry* seen) {
  BodyState& s = *c->body_;
  Vector3 p, sc;
  Quaternion r;
  // Without a centre offset the collider's pose is its object's, which the sync has just taken
  // by the same products (the scale is taken as absolute values here).
  if (seen != nullptr && !s.upright && c->center() == Vector3(0.0f)) {
    p = seen->position;
    r = seen->rotation;
    sc = Vector3(std::fabs(seen->scale.x), std::fabs(seen->scale.y), std::fabs(seen->scale.z));
  } else {
    ColliderPose(*c, &p, &r, &sc);
  }
  if (!s.inWorld) {
    if (s.refused) AddToWorld(c);
    return;
  }
  // Unchanged (the common case) is decided by comparison alone; NaN never compares equal.
  bool sameLayer = c->gameObject()->layer() == s.layer;
  if (p == s.lastPosition && r == s.lastRotation && sc == s.scale && sameLayer) return;
  if (!Finite(p) || !Finite(r) || !Finite(sc)) {
    RemoveFromWorld(c);
    BuildBody(c, p, r, sc);  // writes the error line and marks it refused
    s.shape.reset();
    s.mesh.reset();
    return;
  }
  if (sc != s.scale || !sameLayer) {
    Rebuild(c);
    return;
  }
  PlaceBody(c, p, r);
}

void PhysicsWorld::SyncBeforeStep() {
  stageSync_ = true;
  SyncAll();
  stageSync_ = false;
}

void PhysicsWorld::SyncAll() {
  // Nothing anywhere moved, was reparented or changed layer since the last pass: every entry
  // would read as unmoved (a new registration records and places its own pose).
  const std::uint64_t changes = Transform::ChangeCount();
  if (synced_ && changes == syncedAt_) return;
  // Rebuilding does not add or remove registrations, so the lists are stable here.
  for (std::size_t i = 0; i < colliders_.size(); ++i)
    if (Moved(seen_[i])) SyncOne(colliders_[i], &seen_[i]);
  // Writing a collider back (a pose that is not finite, say) may count as a change itself.
  synced_ = true;
  syncedAt_ = Transform::ChangeCount();
}

void PhysicsWorld::Step(float dt) {
  // Bullet steps (and takes the boxes) only for a step it does not round to zero.
  if (!placed_.empty() && !(dt > SIMD_EPSILON)) UpdateBoxes();
  if (!(dt > 0.0f)) return;
  // Bullet hands the world's gravity to every body whenever it is set: only when it changed (a
  // body added takes it as it is added).
  if (!(ToBt(gravity) == appliedGravity_)) {
    appliedGravity_ = ToBt(gravity);
    world_->setGravity(appliedGravity_);
  }
  BuildJoints(dt);
  world_->stepSimulation(dt, 0, dt);
  CheckJointBreaks();
  // Simulated bodies only: an idle one is at rest where it was put.
  for (Collider* c : simulated_) {
    BodyState& s = *c->body_;
    auto* body = btRigidBody::upcast(s.object.get());
    // The body it was built with is the object's first while it is not destroyed (components are
    // only ever appended).
    Rigidbody* const own =
        s.rigidbody != nullptr && !s.rigidbody->IsDestroyed() ? s.rigidbody : c->attachedRigidbody();
    if (own != nullptr) {
      const btVector3 w = body->getAngularVelocity();
      const btScalar limit = own->maxAngularVelocity();
      if (w.length2() > limit * limit) body->setAngularVelocity(w * (limit / w.length()));
      own->angular_velocity_ = FromBt(body->getAngularVelocity());
    }
    const btTransform& t = body->getWorldTransform();
    Quaternion r = FromBt(t.getRotation());
    Vector3 p = FromBt(t.getOrigin());
    if (!Finite(p) || !Finite(r)) continue;
    // A body at rest stays where it was put: writing back a pose it did not leave would only
    // round its object's local values a little more at every step.
    if (math::SqrMagnitude(p - s.lastPosition) < 1e-12f && std::fabs(math::Dot(r, s.lastRotation)) > 1.0f - 1e-7f) {
      if (own != nullptr) own->velocity_ = FromBt(body->getLinearVelocity());
      continue;
    }
    Transform* tr = c->transform();
    Vector3 offset = r * (c->center() * tr->lossyScale());
    tr->SetPositionAndRotation(p - offset, r);
    Vector3 cp, csc;
    Quaternion cr;
    ColliderPose(*c, &cp, &cr, &csc);
    s.lastPosition = cp;
    s.lastRotation = cr;
    if (own != nullptr) own->velocity_ = FromBt(body->getLinearVelocity());
  }
}

void PhysicsWorld::DeliverTriggers() {
  // Pairs overlapping now, from the manifolds of the last step. Bullet's objects carry all this
  // reads (the trigger flag, the collider, its instance id): no collider is visited here.
  std::vector<PairKey> now;
  int count = dispatcher_->getNumManifolds();
  for (int i = 0; i < count; ++i) {
    btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
    const btCollisionObject* oa = m->getBody0();
    const btCollisionObject* ob = m->getBody1();
    if (((oa->getCollisionFlags() | ob->getCollisionFlags()) & btCollisionObject::CF_NO_CONTACT_RESPONSE) == 0)
      continue;
    Collider* a = ColliderOf(oa);
    Collider* b = ColliderOf(ob);
    if (a == nullptr || b == nullptr) continue;
    bool touching = false;
    for (int k = 0; k < m->getNumContacts() && !touching; ++k) touching = m->getContactPoint(k).getDistance() <= 0;
    if (!touching) continue;
    std::uint64_t ia = InstanceIdOf(oa), ib = InstanceIdOf(ob);
    if (ia > ib) {
      std::swap(a, b);
      std::swap(ia, ib);
    }
    now.push_back(PairKey{ia, ib, a, b});
  }
  std::sort(now.begin(), now.end());
  now.erase(std::unique(now.begin(), now.end()), now.end());

  using Kind = PhysicsMessages::Kind;
  struct Event {
    Kind kind;
    Collider* a;
    Collider* b;
    GameObject* ga;
    GameObject* gb;
  };
  // Everything an event names is kept alive until the delivery ends: each collider and object
  // once (not once per pair), the queued exits as they were held.
  ++delivery_;
  std::vector<std::shared_ptr<Object>> kept;
  auto keep = [&](Collider* c) {
    BodyState* s = c->body_.get();
    if (s != nullptr && s->heldFor == delivery_) return;
    if (s != nullptr) s->heldFor = delivery_;
    kept.push_back(c->weak_from_this().lock());
    if (GameObject* go = c->gameObject()) kept.push_back(go->weak_from_this().lock());
  };
  auto event = [&](Kind kind, Collider* a, Collider* b) {
    keep(a);
    keep(b);
    return Event{kind, a, b, a->gameObject(), b->gameObject()};
  };
  std::vector<Event> events;
  std::vector<PendingExit> exits;
  exits.swap(exits_);
  events.reserve(exits.size() + std::max(now.size(), pairs_.size()));
  for (PendingExit& e : exits) events.push_back(Event{Kind::Exit, e.a.get(), e.b.get(), e.ga.get(), e.gb.get()});
  std::size_t i = 0, j = 0;
  while (i < now.size() || j < pairs_.size()) {
    if (j == pairs_.size() || (i < now.size() && now[i] < pairs_[j])) {
      events.push_back(event(Kind::Enter, now[i].ca, now[i].cb));
      ++i;
    } else if (i == now.size() || pairs_[j] < now[i]) {
      events.push_back(event(Kind::Exit, pairs_[j].ca, pairs_[j].cb));
      ++j;
    } else {
      if (WantsStay(now[i].ca) || WantsStay(now[i].cb)) events.push_back(event(Kind::Stay, now[i].ca, now[i].cb));
      ++i;
      ++j;
    }
  }
  pairs_ = std::move(now);

  // Handlers may enable, disable or destroy colliders: what they change is seen next step.
  for (const Event& e : events) {
    ForEachReceiver(e.a, e.ga, [&](ScriptBehaviour& b) { PhysicsMessages::Trigger(b, e.kind, e.b); });
    ForEachReceiver(e.b, e.gb, [&](ScriptBehaviour& b) { PhysicsMessages::Trigger(b, e.kind, e.a); });
  }
}

void SendControllerHits(GameObject* go, const std::vector<ControllerColliderHit>& hits) {
  for (const ControllerColliderHit& h : hits)
    ForEachBehaviour(go, [&](ScriptBehaviour& b) { PhysicsMessages::ControllerHit(b, h); });
}

}  // namespace detail

}  // namespace engine
