#pragma once
// The physics world's settings and queries. Layers are engine/core's LayerMask names; a layer
// mask has bit n for layer n. Queries test colliders in the world (enabled, on active objects of
// loaded scenes) against a layer mask and a trigger policy; with autoSyncTransforms (on by
// default) they first bring the world up to the transforms as they are now. Bad arguments (not
// finite, negative radius) give an error line and no hit. Results are in a fixed order: hits by
// distance, then by the colliders' instance ids; overlaps by instance id.

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/math.h"

namespace engine {

class Collider;
class Rigidbody;
class Transform;

enum class QueryTriggerInteraction { UseGlobal, Ignore, Collide };

struct RaycastHit {
  Vector3 point{0.0f};
  Vector3 normal{0.0f};
  float distance = 0.0f;
  Collider* collider = nullptr;
  Transform* transform() const;
  Rigidbody* rigidbody() const;
};

class Physics {
public:
  static constexpr std::int32_t kAllLayers = -1;
  // Every layer but "Ignore Raycast" (2).
  static constexpr std::int32_t kDefaultRaycastLayers = ~(1 << 2);
  // Rays and casts of unlimited length stop here.
  static constexpr float kMaxQueryDistance = 10000.0f;

  // Bit of a layer number for a mask: 0 for anything outside 0-31 (an unknown name's -1), so a
  // mask built from an unknown name selects nothing.
  static std::int32_t LayerBit(int layer);
  // Bit of a named layer; 0 for an unknown name.
  static std::int32_t LayerBit(std::string_view layerName);

  // The layer collision matrix: which layer pairs make contacts and trigger events (queries do
  // not read it). All pairs collide at start. Layers outside 0-31 are refused with an error line.
  static void IgnoreLayerCollision(int layer1, int layer2, bool ignore = true);
  static bool GetIgnoreLayerCollision(int layer1, int layer2);

  static Vector3 gravity();
  static void set_gravity(const Vector3& gravity);  // not finite: refused with an error line
  // Whether queries see triggers under QueryTriggerInteraction::UseGlobal; true at start.
  static bool queriesHitTriggers();
  static void set_queriesHitTriggers(bool hit);
  static bool autoSyncTransforms();
  static void set_autoSyncTransforms(bool sync);
  // Brings every collider of the world to its object's current pose, scale and layer.
  static void SyncTransforms();

  // The closest hit along the ray within maxDistance. A ray that starts inside a collider does
  // not hit that collider. A zero direction hits nothing. Without `hit` the search ends at the
  // first collider found.
  static bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit* hit = nullptr,
                      float maxDistance = kMaxQueryDistance, std::int32_t layerMask = kDefaultRaycastLayers,
                      QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  // Every collider the ray hits (one hit each), nearest first.
  static std::vector<RaycastHit> RaycastAll(const Vector3& origin, const Vector3& direction,
                                            float maxDistance = kMaxQueryDistance,
                                            std::int32_t layerMask = kDefaultRaycastLayers,
                                            QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  // Colliders touching or inside the sphere.
  static std::vector<Collider*> OverlapSphere(const Vector3& center, float radius,
                                              std::int32_t layerMask = kAllLayers,
                                              QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  // Whether any collider touches or lies inside the sphere; allocates nothing for primitive
  // shapes. Bad arguments: error line, false.
  static bool CheckSphere(const Vector3& center, float radius, std::int32_t layerMask = kAllLayers,
                          QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  // The first collider a sphere moved from origin along direction meets within maxDistance; the
  // hit point is the contact point on the collider, distance how far the sphere travelled.
  // Colliders the sphere already overlaps at the origin are not reported.
  static bool SphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit* hit = nullptr,
                         float maxDistance = kMaxQueryDistance, std::int32_t layerMask = kDefaultRaycastLayers,
                         QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

  // Engine internal (the module): the fixed step's two stages, and the world's reset.
  static void PhysicsStage();
  static void TriggerStage();
  static void Reset();
  static void Shutdown();
};

}  // namespace engine
