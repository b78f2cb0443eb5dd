/*
 * Checks rays, sphere casts and sphere overlaps against small scenes whose answers can be worked
 * out by hand. The tests cover surface distances, result order, layer and trigger filtering, bad
 * input, and how queries keep up with changes to the scene. Colliders are mostly unit boxes on the
 * z axis, so a box at z = 5 has its near face at 4.5. Objects are told apart by name, and table
 * tests either reset the engine for each case or set again the global they vary.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "tests/engine/physics/physics_fixture.h"

namespace physicstest {
namespace {

class PhysicsQueries : public testsupport::EngineTest {};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Keeps the order of the query result, so comparing with a list of names checks the order as well
// as the contents. Each collider must be non-null and on an object.
std::vector<std::string> Names(const std::vector<Collider*>& colliders) {
  std::vector<std::string> out;
  for (Collider* c : colliders) out.push_back(c->gameObject()->name());
  return out;
}

// One collider of each shape, posed so that a ray along +z from z = -10 meets its surface at
// the expected distance with the expected normal.
TEST_F(PhysicsQueries, RayHitsEachShapeAtItsSurface) {
  struct Case {
    const char* name;
    // A function rather than a collider, because the engine is reset before each case and the
    // shape has to be created after that.
    std::function<Collider*()> make;
    Vector3 origin;
    float distance;
    Vector3 normal;
  };
  // Distances are measured from the origin at z = -10 to the front surface: the plain box has half
  // depth 1, so its face is at z = -1 and the ray travels 9.
  const Case cases[] = {
      {"box", [] { return Box("box", Vector3(0, 0, 0), Vector3(2, 2, 2)); }, Vector3(0, 0, -10), 9.0f, Vector3(0, 0, -1)},
      {"scaled box", [] {
         // The object's scale multiplies the size: depth 1 times 4 gives half depth 2, a face at z
         // = -2 and a distance of 8.
         auto* c = Box("scaled box", Vector3(0, 0, 0), Vector3(1, 1, 1));
         c->transform()->set_localScale(Vector3(1, 1, 4));
         return c;
       }, Vector3(0, 0, -10), 8.0f, Vector3(0, 0, -1)},
      {"box with centre", [] {
         // The centre offset moves the shape away from its object: the box spans z 2.5 to 3.5, so
         // the distance is 12.5.
         auto* c = Box("box with centre", Vector3(0, 0, 0), Vector3(1, 1, 1));
         c->set_center(Vector3(0, 0, 3));
         return c;
       }, Vector3(0, 0, -10), 12.5f, Vector3(0, 0, -1)},
      {"turned box", [] {
         // Without the rotation the long side would lie along z and the face would be at -3,
         // giving 7. Turned, the half depth is 0.5 and the distance 9.5.
         auto* c = Box("turned box", Vector3(0, 0, 0), Vector3(1, 1, 6));
         c->transform()->set_eulerAngles(Vector3(0, 90, 0));  // long side along x now
         return c;
       }, Vector3(0, 0, -10), 9.5f, Vector3(0, 0, -1)},
      {"sphere", [] { return Sphere("sphere", Vector3(0, 1, 0), 2.0f); }, Vector3(0, 1, -10), 8.0f, Vector3(0, 0, -1)},
      {"capsule along z", [] {
         // The height includes the round caps: height 4 puts the tip at z = -2, a distance of 8.
         // Adding the radius on top of it would give 7.5.
         auto* c = Make<CapsuleCollider>("capsule along z", Vector3(0, 0, 0));
         c->set_radius(0.5f);
         c->set_height(4.0f);
         c->set_direction(2);
         return c;
       }, Vector3(0, 0, -10), 8.0f, Vector3(0, 0, -1)},
      {"capsule along y, from the side", [] {
         // The straight part ends at 2 - 0.5 = 1.5, so a ray at y = 1.4 still meets the flat side,
         // with a normal straight back along z, and not the curve of the cap.
         auto* c = Make<CapsuleCollider>("capsule along y, from the side", Vector3(0, 0, 0));
         c->set_radius(0.5f);
         c->set_height(4.0f);
         return c;
       }, Vector3(0, 1.4f, -10), 9.5f, Vector3(0, 0, -1)},
      {"mesh quad", [] {
         // The ray at x = y = 0 meets the quad on the diagonal shared by its two triangles, so a
         // gap at shared edges would show up here as a miss.
         auto* c = Make<MeshCollider>("mesh quad", Vector3(0, 0, 3));
         c->SetMesh({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {0, 1, 2, 0, 2, 3});
         return c;
       }, Vector3(0, 0, -10), 13.0f, Vector3(0, 0, -1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ResetEngine();
    Collider* collider = c.make();
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(c.origin, Vector3(0, 0, 1), &hit));
    EXPECT_EQ(hit.collider, collider);
    EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
    EXPECT_NEAR(hit.point.z, c.origin.z + c.distance, 1e-3f);
    // The absolute value accepts a normal of either sign. The quad's vertex order gives a normal
    // along +z, while the closed shapes face the ray with -z.
    EXPECT_NEAR(std::fabs(math::Dot(hit.normal, c.normal)), 1.0f, 1e-3f);
    EXPECT_EQ(hit.transform(), collider->transform());
    // Short of the surface: no hit.
    EXPECT_FALSE(Physics::Raycast(c.origin, Vector3(0, 0, 1), nullptr, c.distance - 0.05f));
  }
}

// The ray starts inside both ball and crate, so it passes them and reports the wall. The overlap
// at the same point finds both, which shows that they are in the world and that the ray skipped
// them.
TEST_F(PhysicsQueries, RayStartingInsideAColliderDoesNotHitIt) {
  Sphere("ball", Vector3(0, 0, 0), 1.0f);
  Box("crate", Vector3(0, 0, 0), Vector3(1, 1, 1));
  Box("wall", Vector3(0, 0, 5), Vector3(4, 4, 1));
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), &hit));
  EXPECT_EQ(hit.collider->gameObject()->name(), "wall");
  EXPECT_EQ(Names(Physics::OverlapSphere(Vector3(0, 0, 0), 0.1f)), (std::vector<std::string>{"ball", "crate"}));
}

// The boxes are created far first, so a list in creation order would fail. The aside box lies off
// the ray and must not appear.
TEST_F(PhysicsQueries, RaycastAllListsEveryColliderNearestFirst) {
  Box("far", Vector3(0, 0, 9));
  Box("near", Vector3(0, 0, 3));
  Sphere("middle", Vector3(0, 0, 6));
  Box("aside", Vector3(5, 0, 6));
  // The direction has length 2 on purpose: the distance to the middle sphere must still come out
  // as 6 - 0.5 = 5.5 world units, not half of that.
  std::vector<RaycastHit> hits = Physics::RaycastAll(Vector3(0, 0, 0), Vector3(0, 0, 2));
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].collider->gameObject()->name(), "near");
  EXPECT_EQ(hits[1].collider->gameObject()->name(), "middle");
  EXPECT_EQ(hits[2].collider->gameObject()->name(), "far");
  EXPECT_NEAR(hits[1].distance, 5.5f, 1e-3f);
  RaycastHit closest;
  ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), &closest));
  EXPECT_EQ(closest.collider, hits[0].collider);
  // The surfaces are at 2.5, 5.5 and 8.5, so a length of 6 reaches two of them.
  EXPECT_EQ(Physics::RaycastAll(Vector3(0, 0, 0), Vector3(0, 0, 1), 6.0f).size(), 2u);
  EXPECT_TRUE(Physics::RaycastAll(Vector3(0, 0, 0), Vector3(0, 0, 0)).empty());
}

// Which colliders a query sees, by layer mask and trigger policy.
TEST_F(PhysicsQueries, MasksAndTriggerPolicySelectColliders) {
  // The names must be set before GetMask below, which looks layers up by name.
  LayerMask::SetLayerName(8, "Wall");
  LayerMask::SetLayerName(9, "Monster");
  Box("wall", Vector3(0, 0, 2), Vector3(1), false, 8);
  Box("monster", Vector3(0, 0, 4), Vector3(1), true, 9);
  Box("plain", Vector3(0, 0, 6), Vector3(1), false, 0);
  Box("ignored", Vector3(0, 0, 8), Vector3(1), false, 2);  // "Ignore Raycast"

  struct Case {
    const char* name;
    std::int32_t mask;
    QueryTriggerInteraction triggers;
    bool globalTriggers;
    // Rays list nearest first and overlaps list in creation order. The boxes are created in order
    // of rising z, so both lists read the same here.
    std::vector<std::string> rayHits;
    std::vector<std::string> overlaps;
  };
  const std::int32_t wallAndMonster = LayerMask::GetMask({"Wall", "Monster"});
  // An unknown layer name must add no bits: alone it gives an empty mask that finds nothing, and
  // next to "Wall" it leaves just the wall. An explicit Ignore or Collide wins over the global
  // setting, which counts for UseGlobal alone.
  const Case cases[] = {
      {"default layers", Physics::kDefaultRaycastLayers, QueryTriggerInteraction::UseGlobal, true,
       {"wall", "monster", "plain"}, {"wall", "monster", "plain"}},
      {"all layers", Physics::kAllLayers, QueryTriggerInteraction::UseGlobal, true,
       {"wall", "monster", "plain", "ignored"}, {"wall", "monster", "plain", "ignored"}},
      {"two named layers", wallAndMonster, QueryTriggerInteraction::UseGlobal, true, {"wall", "monster"}, {"wall", "monster"}},
      {"triggers ignored", wallAndMonster, QueryTriggerInteraction::Ignore, true, {"wall"}, {"wall"}},
      {"global policy off", wallAndMonster, QueryTriggerInteraction::UseGlobal, false, {"wall"}, {"wall"}},
      {"collide despite global off", wallAndMonster, QueryTriggerInteraction::Collide, false, {"wall", "monster"}, {"wall", "monster"}},
      {"unknown layer name", Physics::LayerBit("Nowhere"), QueryTriggerInteraction::UseGlobal, true, {}, {}},
      {"unknown name in a mask", LayerMask::GetMask({"Nowhere", "Wall"}), QueryTriggerInteraction::UseGlobal, true, {"wall"}, {"wall"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scene is shared by the cases and not reset between them, so the global is set each time;
    // otherwise the value of an earlier case would carry over.
    Physics::set_queriesHitTriggers(c.globalTriggers);
    std::vector<std::string> rays;
    for (const RaycastHit& h : Physics::RaycastAll(Vector3(0, 0, 0), Vector3(0, 0, 1), 100.0f, c.mask, c.triggers))
      rays.push_back(h.collider->gameObject()->name());
    EXPECT_EQ(rays, c.rayHits);
    // Centre 5 and radius 3.5 cover z 1.5 to 8.5, which reaches all four boxes, so any name left
    // out is the work of the mask or the trigger policy.
    EXPECT_EQ(Names(Physics::OverlapSphere(Vector3(0, 0, 5), 3.5f, c.mask, c.triggers)), c.overlaps);
    RaycastHit hit;
    // The cast starts at z = -3, clear of the boxes, because a shape it starts in would be
    // skipped. Its first hit must then be the nearest one of the ray list.
    bool cast = Physics::SphereCast(Vector3(0, 0, -3), 0.25f, Vector3(0, 0, 1), &hit, 100.0f, c.mask, c.triggers);
    EXPECT_EQ(cast, !c.rayHits.empty());
    if (cast) {
      EXPECT_EQ(hit.collider->gameObject()->name(), c.rayHits.front());
    }
  }
}

// Layers outside 0 to 31 give mask 0, which selects nothing. Layer 31 is valid although its bit is
// the sign bit, so its mask is a negative number and must not be taken for an error.
TEST_F(PhysicsQueries, LayerBitOfAnUnknownLayerSelectsNothing) {
  EXPECT_EQ(LayerMask::NameToLayer("Nowhere"), -1);
  EXPECT_EQ(Physics::LayerBit(-1), 0);
  EXPECT_EQ(Physics::LayerBit(32), 0);
  EXPECT_EQ(Physics::LayerBit(31), static_cast<std::int32_t>(0x80000000u));
  EXPECT_EQ(Physics::LayerBit("Default"), 1);
  LogCapture log;
  Physics::IgnoreLayerCollision(-1, 0);
  EXPECT_TRUE(log.Has(LogType::Error, "Physics.IgnoreLayerCollision: layer -1 is not 0-31: ignored"));
  // Layer 31 is where a -1 wrapped round to 32 layers would land, so this pair shows that the
  // refused call changed nothing there.
  EXPECT_FALSE(Physics::GetIgnoreLayerCollision(0, 31));
}

// A sphere touching the box's bounds but not the box (at a corner) is no overlap; the result is
// in creation order whatever the positions.
TEST_F(PhysicsQueries, OverlapSphereTestsTheShapesNotTheirBounds) {
  Box("b3", Vector3(2, 0, 0));
  Sphere("s1", Vector3(-2, 0, 0));
  auto* cap = Make<CapsuleCollider>("c2", Vector3(0, 0, 2));
  cap->set_height(3.0f);
  Box("corner", Vector3(1.2f, 1.2f, 1.2f));  // its nearest corner is ~1.21 from the centre
  // The nearest surfaces of b3 and s1 are 1.5 away and the box corner is 0.7 * sqrt(3), about
  // 1.21. Radius 1.6 therefore reaches all of them, 1.25 the corner box alone and 1.1 none,
  // although that box's faces begin at 0.7 on each axis.
  EXPECT_EQ(Names(Physics::OverlapSphere(Vector3(0, 0, 0), 1.6f)), (std::vector<std::string>{"b3", "s1", "c2", "corner"}));
  EXPECT_EQ(Names(Physics::OverlapSphere(Vector3(0, 0, 0), 1.25f)), (std::vector<std::string>{"corner"}));
  EXPECT_TRUE(Physics::OverlapSphere(Vector3(0, 0, 0), 1.1f).empty());  // bounds overlap the corner box
  // The floor is a flat sheet at y = -3 without thickness. A sphere at -2.5 with radius 0.6
  // reaches -3.1 and touches it; one at -2.0 stops at -2.6.
  auto* mesh = Make<MeshCollider>("floor", Vector3(0, -3, 0));
  mesh->SetMesh({{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}}, {0, 2, 1, 0, 3, 2});
  EXPECT_EQ(Names(Physics::OverlapSphere(Vector3(0, -2.5f, 0), 0.6f)), (std::vector<std::string>{"floor"}));
  EXPECT_TRUE(Physics::OverlapSphere(Vector3(0, -2.0f, 0), 0.6f).empty());
}

TEST_F(PhysicsQueries, SphereCastReportsTheContactPointAndSkipsWhatItStartsIn) {
  Box("wall", Vector3(0, 0, 10), Vector3(4, 4, 2));
  Box("start", Vector3(0, 0, 0), Vector3(1, 1, 1));
  RaycastHit hit;
  // At x = 0.5 with radius 1 the sphere already overlaps the start box, so that box is skipped and
  // the wall behind it is reported.
  ASSERT_TRUE(Physics::SphereCast(Vector3(0.5f, 0, 0), 1.0f, Vector3(0, 0, 1), &hit));
  EXPECT_EQ(hit.collider->gameObject()->name(), "wall");
  EXPECT_NEAR(hit.distance, 8.0f, 0.02f);   // centre stops 1 short of the face at z = 9
  EXPECT_NEAR(hit.point.z, 9.0f, 0.02f);    // the point on the wall, not the sphere's centre
  EXPECT_NEAR(hit.normal.z, -1.0f, 1e-3f);
  // Contact comes after 8 units, so a length of 7.5 ends before it.
  EXPECT_FALSE(Physics::SphereCast(Vector3(0.5f, 0, 0), 1.0f, Vector3(0, 0, 1), nullptr, 7.5f));
  // Cast away from the wall, with the box it starts in as the one collider near: skipping that box
  // leaves no hit. The zero direction on the next line finds nothing either.
  EXPECT_FALSE(Physics::SphereCast(Vector3(0, 0, 0), 1.0f, Vector3(0, 0, -1)));
  EXPECT_FALSE(Physics::SphereCast(Vector3(0, 0, 0), 1.0f, Vector3(0, 0, 0)));
}

// Queries see colliders as their objects are now: moved, disabled, deactivated, destroyed.
TEST_F(PhysicsQueries, QueriesFollowTheSceneWithoutAPhysicsStep) {
  BoxCollider* box = Box("box", Vector3(0, 0, 5));
  // A null hit and default arguments: the answer depends on the scene alone. No frame is stepped
  // between a change and the next call, so the query itself has to see the change.
  auto ray = [] { return Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1)); };
  EXPECT_TRUE(ray());
  box->transform()->set_position(Vector3(3, 0, 5));
  EXPECT_FALSE(ray());
  box->transform()->set_position(Vector3(0, 0, 5));
  EXPECT_TRUE(ray());
  box->set_enabled(false);
  EXPECT_FALSE(ray());
  box->set_enabled(true);
  EXPECT_TRUE(ray());
  box->gameObject()->SetActive(false);
  EXPECT_FALSE(ray());
  box->gameObject()->SetActive(true);
  EXPECT_TRUE(ray());
  // Size 0.2 around a centre at x = 1 spans 0.9 to 1.1, clear of the ray at x = 0. Both setters
  // have to reach the shape for this to miss and for the restored values to hit again.
  box->set_size(Vector3(0.2f));
  box->set_center(Vector3(1, 0, 0));
  EXPECT_FALSE(ray());
  box->set_size(Vector3(1.0f));
  box->set_center(Vector3(0.0f));
  EXPECT_TRUE(ray());
  // Moves through a parent, local values and layers reach the queries too.
  GameObject* holder = GameObject::Create("holder");
  // The box keeps its world position under the new parent. Moving the holder up by 4 then lifts it
  // off the ray, and the local y of -4 brings it back down to 0.
  box->transform()->SetParent(holder->transform(), true);
  EXPECT_TRUE(ray());
  holder->transform()->set_position(Vector3(0, 4, 0));
  EXPECT_FALSE(ray());
  box->transform()->set_localPosition(Vector3(0, -4, 5));
  EXPECT_TRUE(ray());
  box->gameObject()->set_layer(9);
  // The mask for the old layer 0 must miss and the one for layer 9 must hit, so the layer change
  // has replaced the old value and not added to it.
  EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), nullptr, 100.0f, 1 << 0));
  EXPECT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), nullptr, 100.0f, 1 << 9));
  // Destroyed at once, because no frame runs here before the next query.
  DestroyImmediate(box->gameObject());
  EXPECT_FALSE(ray());
}

TEST_F(PhysicsQueries, NotFiniteArgumentsGiveAnErrorLineAndNoHit) {
  Box("box", Vector3(0, 0, 5));
  LogCapture log;
  RaycastHit hit;
  EXPECT_FALSE(Physics::Raycast(Vector3(kNaN, 0, 0), Vector3(0, 0, 1), &hit));
  EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, kInf, 1), &hit));
  EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), &hit, kNaN));
  EXPECT_TRUE(Physics::OverlapSphere(Vector3(0, 0, 5), kNaN).empty());
  EXPECT_TRUE(Physics::OverlapSphere(Vector3(0, 0, 5), -1.0f).empty());
  EXPECT_FALSE(Physics::SphereCast(Vector3(0, 0, 0), kInf, Vector3(0, 0, 1)));
  // Six refused calls and six errors: each bad call logs exactly once, whichever argument is at
  // fault.
  EXPECT_EQ(log.Count(LogType::Error), 6u);
  EXPECT_TRUE(log.Has(LogType::Error, "Physics.Raycast: origin or direction is not finite: no hit"));
  // Infinite length is the longest query.
  EXPECT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), &hit, kInf));
}

// A collider whose pose or size is not finite leaves the world with one error line; the rest of
// the world works on, and the collider comes back once it is finite again.
TEST_F(PhysicsQueries, NotFinitePoseOrSizeKeepsTheColliderOutOfTheWorld) {
  // The bad sphere stands in front of the good box on the ray, so which one the ray reports tells
  // whether the sphere is in the world. The faller shows that the simulation goes on and that its
  // own position stays finite.
  BoxCollider* good = Box("good", Vector3(0, 0, 5));
  SphereCollider* bad = Sphere("bad", Vector3(0, 0, 3));
  auto* faller = Sphere("faller", Vector3(0, 3, 5));
  faller->gameObject()->AddComponent<Rigidbody>();
  LogCapture log;
  bad->transform()->set_position(Vector3(0, kNaN, 3));
  FixedSteps(3);
  EXPECT_FALSE(bad->inWorld());
  // Three steps pass with the pose still bad, yet there is one error: it is reported when the
  // collider drops out and not on each step.
  EXPECT_EQ(log.Count(LogType::Error), 1u);
  EXPECT_TRUE(log.Has(LogType::Error, "Physics: SphereCollider on 'bad' has a pose that is not finite: kept out of the world"));
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), &hit));
  EXPECT_EQ(hit.collider, good);
  EXPECT_LT(faller->transform()->position().y, 3.0f);
  EXPECT_TRUE(std::isfinite(faller->transform()->position().y));

  bad->transform()->set_position(Vector3(0, 0, 3));
  FixedSteps(1);
  EXPECT_TRUE(bad->inWorld());
  ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), &hit));
  EXPECT_EQ(hit.collider, bad);

  log.Clear();
  // Checked without a step: the setter alone takes the collider out of the world.
  bad->set_radius(kInf);
  EXPECT_FALSE(bad->inWorld());
  EXPECT_TRUE(log.Has(LogType::Error, "Physics: SphereCollider on 'bad' has a radius that is not finite: kept out of the world"));
  // With the sphere already out, losing the box as well leaves the ray nothing to hit. The count
  // of two is one error for the radius and one for this scale.
  good->transform()->set_localScale(Vector3(1, kNaN, 1));
  EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1)));
  EXPECT_EQ(log.Count(LogType::Error), 2u);

  auto* mesh = Make<MeshCollider>("mesh", Vector3(0, 0, 0));
  log.Clear();
  // Two vertices allow the indices 0 and 1, so index 2 is out of range. The second mesh has valid
  // indices but a NaN vertex, and must stay out as well.
  mesh->SetMesh({{0, 0, 0}, {1, 0, 0}}, {0, 1, 2});
  EXPECT_FALSE(mesh->inWorld());
  EXPECT_TRUE(log.Has(LogType::Error, "Physics: MeshCollider on 'mesh' has a triangle index out of range: kept out of the world"));
  mesh->SetMesh({{0, 0, 0}, {1, kNaN, 0}, {0, 1, 0}}, {0, 1, 2});
  EXPECT_FALSE(mesh->inWorld());
}

// The module's reset empties the world and brings back the start settings.
TEST_F(PhysicsQueries, ResetGivesAnEmptyWorldWithTheStartSettings) {
  // A trigger, so that finding its like after the reset also depends on queriesHitTriggers being
  // true again.
  Box("box", Vector3(0, 0, 5), Vector3(1), true);
  Physics::IgnoreLayerCollision(3, 4);
  Physics::set_queriesHitTriggers(false);
  Physics::set_gravity(Vector3(0, -1, 0));
  Physics::set_autoSyncTransforms(false);
  // The four settings changed above differ from their start values, so each check below fails if
  // the reset leaves its setting alone.
  testsupport::ResetEngine();
  EXPECT_FALSE(Physics::GetIgnoreLayerCollision(3, 4));
  EXPECT_TRUE(Physics::queriesHitTriggers());
  EXPECT_TRUE(Physics::autoSyncTransforms());
  EXPECT_EQ(Physics::gravity(), Vector3(0, -9.81f, 0));
  EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1)));
  // A fresh collider is found after the reset, so the emptied world still accepts new objects and
  // answers queries.
  Box("again", Vector3(0, 0, 5), Vector3(1), true);
  EXPECT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1)));
}

}  // namespace
}  // namespace physicstest
