/*
 * Answers ray, sphere and sweep queries on the Bullet world, keeps the global physics settings and
 * runs the two physics stages. A query first checks its arguments, then fetches the shared
 * PhysicsWorld, syncing transforms if the setting asks for it, and turns the layer mask and
 * trigger option into a filter. Bullet then feeds candidates to a collector object, which applies
 * the filter and keeps what the query needs. Lists are sorted before they are returned, so their
 * order does not depend on how Bullet walks its tree. The settings live in the world object, so
 * destroying it drops them too.
 */
#include "engine/physics/physics.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/world.h"

namespace engine {
namespace {

using detail::BodyState;
using detail::ColliderOf;
using detail::Finite;
using detail::FromBt;
using detail::PhysicsWorld;
using detail::ToBt;

// The world with its transforms brought up to date, as the query setting asks.
PhysicsWorld& QueryWorld() {
  PhysicsWorld& w = PhysicsWorld::Get();
  if (w.autoSyncTransforms) w.SyncAll();
  return w;
}

// Decides by layer and trigger flag as the body state holds them. With mask 5 (bits 0 and 2),
// layer 2 gives 5 >> 2 = 1 and passes; layer 1 gives 5 >> 1 = 2, whose lowest bit is 0, and fails.
// An object without a collider is refused.
struct QueryFilter {
  std::int32_t mask;
  bool triggers;
  bool Accepts(const Collider* c) const {
    if (c == nullptr) return false;
    const BodyState& s = *c->body_state();
    return (static_cast<std::uint32_t>(mask) >> (s.layer & 31) & 1u) != 0 && (triggers || !s.trigger);
  }
};

// UseGlobal is resolved here, once per query, from the world's setting; Collide accepts triggers
// whatever that setting says.
QueryFilter MakeFilter(const PhysicsWorld& w, std::int32_t mask, QueryTriggerInteraction q) {
  bool triggers = q == QueryTriggerInteraction::Collide || (q == QueryTriggerInteraction::UseGlobal && w.queriesHitTriggers);
  return QueryFilter{mask, triggers};
}

bool LayerValid(int layer, const char* what) {
  if (layer >= 0 && layer <= 31) return true;
  Debug::LogError(std::string(what) + ": layer " + std::to_string(layer) + " is not 0-31: ignored");
  return false;
}

// Clamps a query length; false (with an error line) for one that is not a number.
bool QueryLength(float in, float* out, const char* what) {
  if (std::isnan(in)) {
    Debug::LogError(std::string(what) + ": maxDistance is not a number: no hit");
    return false;
  }
  *out = std::min(in, Physics::kMaxQueryDistance);
  // An infinite length has become kMaxQueryDistance by now, which keeps the end point finite. A
  // negative length fails without an error line; zero passes here and is stopped by the callers.
  return *out >= 0.0f;
}

// Equal distances are ordered by instance id, so that hits at the same distance come out in a
// repeatable order.
bool HitOrder(const RaycastHit& a, const RaycastHit& b) {
  if (a.distance != b.distance) return a.distance < b.distance;
  return a.collider->GetInstanceID() < b.collider->GetInstanceID();
}

// Every accepted collider along the ray, nearest hit of each.
class RayCollector : public btCollisionWorld::RayResultCallback {
public:
  // With `any`, the first accepted hit ends the search (a yes-or-no query).
  RayCollector(QueryFilter filter, const Vector3& origin, const Vector3& dir, float length, bool any = false)
      : filter_(filter), origin_(origin), dir_(dir), length_(length), any_(any) {}
  // Once a yes-or-no query has its hit, refusing the remaining objects here spares their narrow
  // phase tests.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    if (any_ && !hits.empty()) return false;
    return filter_.Accepts(ColliderOf(static_cast<const btCollisionObject*>(proxy->m_clientObject)));
  }
  // Can run several times for one collider, for example for several triangles of a mesh, so hits
  // are merged by collider and the nearest one wins.
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    Collider* c = ColliderOf(r.m_collisionObject);
    // Despite the name of the field, the normal is already in world space when the flag is set;
    // otherwise the object's rotation takes it there.
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // Bullet gives the hit as a fraction of the ray: 0.25 on a ray of length 20 is a distance of
    // 5.
    float distance = r.m_hitFraction * length_;
    auto it = std::find_if(hits.begin(), hits.end(), [&](const RaycastHit& h) { return h.collider == c; });
    if (it == hits.end()) {
      hits.push_back(RaycastHit{});
      it = hits.end() - 1;
    } else if (it->distance <= distance) {
      return m_closestHitFraction;
    }
    it->collider = c;
    it->distance = distance;
    it->point = origin_ + dir_ * distance;
    it->normal = math::Normalize(FromBt(n));
    m_collisionObject = r.m_collisionObject;
    if (any_) {
      // A closest fraction of 0 tells Bullet's ray test that nothing nearer can be found, so it
      // stops visiting objects.
      m_closestHitFraction = 0;
      return 0;
    }
    // The closest fraction is left unchanged on purpose: lowering it to this hit would make Bullet
    // skip the colliders behind it.
    return m_closestHitFraction;  // keep looking: every collider is wanted
  }
  std::vector<RaycastHit> hits;

private:
  QueryFilter filter_;
  Vector3 origin_, dir_;
  float length_;
  bool any_;
};

std::vector<RaycastHit> CastRay(const char* what, const Vector3& origin, const Vector3& direction, float maxDistance,
                                std::int32_t mask, QueryTriggerInteraction q, bool any = false) {
  if (!Finite(origin) || !Finite(direction)) {
    Debug::LogError(std::string(what) + ": origin or direction is not finite: no hit");
    return {};
  }
  float length = 0;
  if (!QueryLength(maxDistance, &length, what)) return {};
  Vector3 dir = math::Normalize(direction);
  // Without a direction or a length the ray would start and end at the same point, so this counts
  // as no hit and logs nothing.
  if (dir == Vector3(0.0f) || length <= 0.0f) return {};
  PhysicsWorld& w = QueryWorld();
  RayCollector cb(MakeFilter(w, mask, q), origin, dir, length, any);
  w.bullet().rayTest(ToBt(origin), ToBt(origin + dir * length), cb);
  std::sort(cb.hits.begin(), cb.hits.end(), HitOrder);
  // hits is a member of a local object, so without the move the return would copy the vector.
  return std::move(cb.hits);
}

// Projects p onto the segment and clamps to its ends. For a = (0,0,0), b = (10,0,0) and p =
// (12,3,0), t is 120 / 100, clamped to 1, so the offset is (2,3,0) and the result 13. A segment of
// zero length gives t = 0, the distance to a.
float PointSegmentDistanceSq(const Vector3& p, const Vector3& a, const Vector3& b) {
  Vector3 ab = b - a;
  float len2 = math::Dot(ab, ab);
  float t = len2 > 0.0f ? std::clamp(math::Dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
  Vector3 d = p - (a + ab * t);
  return math::Dot(d, d);
}

// Whether a sphere touches a collider's shape as the world holds it.
bool SphereTouches(PhysicsWorld& w, const btCollisionObject& object, const Vector3& center, float radius) {
  // Spheres, boxes and capsules are solved directly with squared distances; other shapes go
  // through Bullet. Exact contact counts as touching.
  const btCollisionShape* shape = object.getCollisionShape();
  const btTransform& t = object.getWorldTransform();
  Vector3 origin = FromBt(t.getOrigin());
  switch (shape->getShapeType()) {
    case SPHERE_SHAPE_PROXYTYPE: {
      float r = static_cast<const btSphereShape*>(shape)->getRadius() + radius;
      return math::SqrMagnitude(center - origin) <= r * r;
    }
    case BOX_SHAPE_PROXYTYPE: {
      btVector3 half = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
      // In the box's own space its faces line up with the axes, so clamping each coordinate gives
      // the closest point. With half extents of 1, a centre at (3,0,0) has its closest point at
      // (1,0,0), so a radius of 2 just touches. A centre inside the box is its own closest point,
      // at distance 0.
      btVector3 local = t.invXform(ToBt(center));
      btVector3 closest(std::clamp(local.x(), -half.x(), half.x()), std::clamp(local.y(), -half.y(), half.y()),
                        std::clamp(local.z(), -half.z(), half.z()));
      return (local - closest).length2() <= radius * radius;
    }
    case CAPSULE_SHAPE_PROXYTYPE: {
      auto* capsule = static_cast<const btCapsuleShape*>(shape);
      // Half the height here leaves out the round caps, so the axis runs between the cap centres
      // and the capsule radius, added to the sphere's, covers the rest.
      btVector3 axis = t.getBasis().getColumn(capsule->getUpAxis()) * capsule->getHalfHeight();
      float r = capsule->getRadius() + radius;
      return PointSegmentDistanceSq(center, origin + FromBt(axis), origin - FromBt(axis)) <= r * r;
    }
    default: {
      // Meshes: Bullet's narrow phase against a probe sphere.
      btSphereShape probeShape(std::max(radius, 1e-4f));
      // The probe is never added to the world, so nothing has to be removed afterwards; its shape
      // is a local that outlives the test.
      btCollisionObject probe;
      probe.setCollisionShape(&probeShape);
      probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
      struct Touch : btCollisionWorld::ContactResultCallback {
        bool touching = false;
        btScalar addSingleResult(btManifoldPoint& p, const btCollisionObjectWrapper*, int, int,
                                 const btCollisionObjectWrapper*, int, int) override {
          // Only a gap of zero or an overlap counts, in line with the comparisons for the other
          // shapes.
          if (p.getDistance() <= 0) touching = true;
          return 0;
        }
      } touch;
      w.bullet().contactPairTest(&probe, const_cast<btCollisionObject*>(&object), touch);
      return touch.touching;
    }
  }
}

// Gathers accepted objects whose bounding boxes meet the query box. They are only candidates, and
// the exact shape test comes later.
class AabbCollector : public btBroadphaseAabbCallback {
public:
  explicit AabbCollector(QueryFilter filter) : filter_(filter) {}
  bool process(const btBroadphaseProxy* proxy) override {
    auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (filter_.Accepts(ColliderOf(object))) found.push_back(object);
    return true;
  }
  std::vector<const btCollisionObject*> found;

private:
  QueryFilter filter_;
};

// Works in two passes, bounding boxes first and true shapes second. A box whose nearest corner is
// at (0.9, 0.9, 0) from the centre of a sphere of radius 1 passes the first, but its distance of
// about 1.27 fails the second. Colliders come back by instance id, not by distance.
std::vector<Collider*> Overlap(PhysicsWorld& w, const Vector3& center, float radius, QueryFilter filter) {
  AabbCollector cb(filter);
  btVector3 r(radius, radius, radius);
  w.bullet().getBroadphase()->aabbTest(ToBt(center) - r, ToBt(center) + r, cb);
  std::vector<Collider*> out;
  for (const btCollisionObject* o : cb.found)
    if (SphereTouches(w, *o, center, radius)) out.push_back(ColliderOf(o));
  std::sort(out.begin(), out.end(), [](const Collider* a, const Collider* b) { return a->GetInstanceID() < b->GetInstanceID(); });
  return out;
}

// Stops the broad phase at the first accepted collider the sphere touches.
class TouchFinder : public btBroadphaseAabbCallback {
public:
  TouchFinder(PhysicsWorld& w, QueryFilter filter, const Vector3& center, float radius)
      : w_(w), filter_(filter), center_(center), radius_(radius) {}
  bool process(const btBroadphaseProxy* proxy) override {
    // Keeps later calls cheap even if the broad phase goes on after being told to stop.
    if (found) return false;
    auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (filter_.Accepts(ColliderOf(object)) && SphereTouches(w_, *object, center_, radius_)) found = true;
    return !found;
  }
  bool found = false;

private:
  PhysicsWorld& w_;
  QueryFilter filter_;
  Vector3 center_;
  float radius_;
};

// Keeps the single nearest hit of a swept shape, leaving out the colliders in the skip list.
class SweepCollector : public btCollisionWorld::ConvexResultCallback {
public:
  SweepCollector(QueryFilter filter, std::vector<Collider*> skip) : filter_(filter), skip_(std::move(skip)) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const Collider* c = ColliderOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return filter_.Accepts(c) && std::find(skip_.begin(), skip_.end(), c) == skip_.end();
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    Collider* c = ColliderOf(r.m_hitCollisionObject);
    // The first hit is taken as it is; after that a smaller fraction wins, and an equal one goes
    // to the lower instance id.
    bool closer = hit == nullptr || r.m_hitFraction < fraction ||
                  (r.m_hitFraction == fraction && c->GetInstanceID() < hit->GetInstanceID());
    if (!closer) return m_closestHitFraction;
    hit = c;
    fraction = r.m_hitFraction;
    // Lowering the closest fraction lets Bullet drop whatever lies farther along the sweep, as
    // only the nearest hit is wanted.
    m_closestHitFraction = r.m_hitFraction;
    // For sweeps Bullet stores a world space point in this field, whatever its name says, so it
    // needs no transform.
    point = FromBt(r.m_hitPointLocal);
    normal = FromBt(normalInWorldSpace ? r.m_hitNormalLocal
                                       : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal);
    return r.m_hitFraction;
  }
  Collider* hit = nullptr;
  float fraction = 1.0f;
  Vector3 point{0.0f}, normal{0.0f};

private:
  QueryFilter filter_;
  std::vector<Collider*> skip_;
};

}  // namespace

Transform* RaycastHit::transform() const { return collider ? collider->transform() : nullptr; }
Rigidbody* RaycastHit::rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }

// A layer outside 0-31 gives 0, a mask that matches no layer. Layer 8 gives 256. The shift is
// unsigned because layer 31 sets the top bit, which makes the returned mask negative.
std::int32_t Physics::LayerBit(int layer) {
  if (layer < 0 || layer > 31) return 0;
  return static_cast<std::int32_t>(1u << layer);
}

std::int32_t Physics::LayerBit(std::string_view layerName) { return LayerBit(LayerMask::NameToLayer(layerName)); }

void Physics::IgnoreLayerCollision(int layer1, int layer2, bool ignore) {
  if (!LayerValid(layer1, "Physics.IgnoreLayerCollision") || !LayerValid(layer2, "Physics.IgnoreLayerCollision")) return;
  PhysicsWorld& w = PhysicsWorld::Get();
  // Returns when the pair is already in the wanted state, so the world is told only about real
  // changes.
  if (w.LayersCollide(layer1, layer2) == !ignore) return;
  w.SetLayersCollide(layer1, layer2, !ignore);
}

// The world stores whether layers collide, so the answer is its negation. A layer out of range
// reads as not ignored.
bool Physics::GetIgnoreLayerCollision(int layer1, int layer2) {
  if (!LayerValid(layer1, "Physics.GetIgnoreLayerCollision") || !LayerValid(layer2, "Physics.GetIgnoreLayerCollision"))
    return false;
  return !PhysicsWorld::Get().LayersCollide(layer1, layer2);
}

Vector3 Physics::gravity() { return PhysicsWorld::Get().gravity; }
// A value that is not finite leaves the old gravity in force.
void Physics::set_gravity(const Vector3& gravity) {
  if (!Finite(gravity)) {
    Debug::LogError("Physics.gravity must be finite: ignored");
    return;
  }
  PhysicsWorld::Get().gravity = gravity;
}
bool Physics::queriesHitTriggers() { return PhysicsWorld::Get().queriesHitTriggers; }
void Physics::set_queriesHitTriggers(bool hit) { PhysicsWorld::Get().queriesHitTriggers = hit; }
// With this off, queries skip the sync and may see older poses until SyncTransforms is called.
bool Physics::autoSyncTransforms() { return PhysicsWorld::Get().autoSyncTransforms; }
void Physics::set_autoSyncTransforms(bool sync) { PhysicsWorld::Get().autoSyncTransforms = sync; }
void Physics::SyncTransforms() { PhysicsWorld::Get().SyncAll(); }

bool Physics::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit* hit, float maxDistance,
                      std::int32_t layerMask, QueryTriggerInteraction triggers) {
  // Without a hit to fill in, any hit answers the question.
  std::vector<RaycastHit> hits =
      CastRay("Physics.Raycast", origin, direction, maxDistance, layerMask, triggers, hit == nullptr);
  if (hits.empty()) return false;
  // The hits are sorted by distance, so the first is the nearest. On a miss the caller's hit is
  // left untouched.
  if (hit) *hit = hits.front();
  return true;
}

// A collider appears at most once, at its nearest hit, and the list runs from near to far.
std::vector<RaycastHit> Physics::RaycastAll(const Vector3& origin, const Vector3& direction, float maxDistance,
                                            std::int32_t layerMask, QueryTriggerInteraction triggers) {
  return CastRay("Physics.RaycastAll", origin, direction, maxDistance, layerMask, triggers);
}

std::vector<Collider*> Physics::OverlapSphere(const Vector3& center, float radius, std::int32_t layerMask,
                                              QueryTriggerInteraction triggers) {
  // A radius of zero is allowed and tests a point, except that meshes are probed with a radius of
  // at least 0.0001.
  if (!Finite(center) || !std::isfinite(radius) || radius < 0.0f) {
    Debug::LogError("Physics.OverlapSphere: centre or radius is not finite, or the radius is negative: no collider");
    return {};
  }
  PhysicsWorld& w = QueryWorld();
  return Overlap(w, center, radius, MakeFilter(w, layerMask, triggers));
}

// Gives the same answer as asking whether OverlapSphere is empty or not, but builds no list and
// ends its shape tests at the first touch.
bool Physics::CheckSphere(const Vector3& center, float radius, std::int32_t layerMask, QueryTriggerInteraction triggers) {
  if (!Finite(center) || !std::isfinite(radius) || radius < 0.0f) {
    Debug::LogError("Physics.CheckSphere: centre or radius is not finite, or the radius is negative: no collider");
    return false;
  }
  PhysicsWorld& w = QueryWorld();
  TouchFinder cb(w, MakeFilter(w, layerMask, triggers), center, radius);
  btVector3 r(radius, radius, radius);
  w.bullet().getBroadphase()->aabbTest(ToBt(center) - r, ToBt(center) + r, cb);
  return cb.found;
}

bool Physics::SphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit* hit,
                         float maxDistance, std::int32_t layerMask, QueryTriggerInteraction triggers) {
  if (!Finite(origin) || !Finite(direction) || !std::isfinite(radius) || radius < 0.0f) {
    Debug::LogError("Physics.SphereCast: origin, direction or radius is not finite, or the radius is negative: no hit");
    return false;
  }
  float length = 0;
  if (!QueryLength(maxDistance, &length, "Physics.SphereCast")) return false;
  Vector3 dir = math::Normalize(direction);
  if (dir == Vector3(0.0f) || length <= 0.0f) return false;
  PhysicsWorld& w = QueryWorld();
  QueryFilter filter = MakeFilter(w, layerMask, triggers);
  btSphereShape shape(std::max(radius, 1e-4f));
  // Colliders the sphere already touches at the start are left out of the sweep; otherwise they
  // could be reported at distance 0 and hide the first one actually reached. The overlap uses the
  // same filter as the sweep.
  SweepCollector cb(filter, Overlap(w, origin, radius, filter));
  btTransform from(btQuaternion::getIdentity(), ToBt(origin));
  btTransform to(btQuaternion::getIdentity(), ToBt(origin + dir * length));
  w.bullet().convexSweepTest(&shape, from, to, cb);
  if (cb.hit == nullptr) return false;
  if (hit) {
    hit->collider = cb.hit;
    // This is how far the sphere's centre travels, not the distance to the contact point. A sphere
    // of radius 1 cast 10 down at a floor 5 below hits at fraction 0.4, so the distance is 4.
    hit->distance = cb.fraction * length;
    hit->point = cb.point;
    Vector3 n = math::Normalize(cb.normal);
    // Turns the normal to face against the cast: for a cast along (0,-1,0), a normal of (0,-1,0)
    // has a dot product of 1 and becomes (0,1,0).
    hit->normal = math::Dot(n, dir) > 0.0f ? -n : n;
  }
  return true;
}

void Physics::PhysicsStage() {
  PhysicsWorld& w = PhysicsWorld::Get();
  // Must come before the step, so that the simulation starts from what the sync brings in and not
  // from older state.
  w.SyncBeforeStep();
  w.Step(Time::fixedDeltaTime());
}

// Delivery is a stage of its own, apart from the step, so its place in the frame is set by the
// frame driver.
void Physics::TriggerStage() { PhysicsWorld::Get().DeliverTriggers(); }

void Physics::Reset() {
  // A fresh world with the settings of the start; enabled colliders of the old one re-enter it
  // when they are next enabled (the core's reset destroys them anyway).
  PhysicsWorld::Destroy();
}

void Physics::Shutdown() { PhysicsWorld::Destroy(); }

}  // namespace engine
