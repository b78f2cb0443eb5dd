// The allocation-free sphere check, against the overlap query it mirrors, and the zero-length
// ray the battlefield's line queries rely on.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/log.h"
#include "tests/engine/physics/physics_fixture.h"

namespace physicstest {
namespace {

class CheckSphereTest : public testsupport::EngineTest {};

// Each case takes its expected answer from OverlapSphere with the same arguments, so the two
// queries have to agree on edges, masks and trigger policy. An error shared by both would pass
// that loop, which is why fixed answers follow it.
TEST_F(CheckSphereTest, AnswersWhetherTheOverlapWouldFindAnything) {
  Box("solid", Vector3(0, 0, 0), Vector3(2, 2, 2), false, 10);
  Box("trigger", Vector3(10, 0, 0), Vector3(2, 2, 2), true, 10);
  Sphere("other layer", Vector3(0, 0, 10), 1.0f, false, 9);
  struct Case {
    Vector3 centre;
    float radius;
    std::int32_t mask;
    QueryTriggerInteraction triggers;
  };
  const std::int32_t ten = Physics::LayerBit(10), nine = Physics::LayerBit(9);
  // The solid box ends at y = 1. A sphere of radius 0.5 centred at 1.4 reaches down to 0.9 and
  // overlaps it, while one at 1.6 stops at 1.1 and misses. The sphere at z = 10 is on layer 9, so
  // mask ten must not see it and mask nine must.
  const Case cases[] = {
      {{0, 1.4f, 0}, 0.5f, Physics::kAllLayers, QueryTriggerInteraction::UseGlobal},  // touches the top face
      {{0, 1.6f, 0}, 0.5f, Physics::kAllLayers, QueryTriggerInteraction::UseGlobal},  // just above it
      {{0, 0, 0}, 0.0f, ten, QueryTriggerInteraction::UseGlobal},                    // a point inside
      {{0, 0, 10}, 0.5f, ten, QueryTriggerInteraction::UseGlobal},                   // masked out
      {{0, 0, 10}, 0.5f, nine, QueryTriggerInteraction::UseGlobal},
      {{10, 0, 0}, 0.5f, ten, QueryTriggerInteraction::Ignore},                      // a trigger, ignored
      {{10, 0, 0}, 0.5f, ten, QueryTriggerInteraction::Collide},
      {{5, 0, 5}, 1.0f, Physics::kAllLayers, QueryTriggerInteraction::Collide},      // nothing there
  };
  for (const Case& c : cases) {
    const bool overlap = !Physics::OverlapSphere(c.centre, c.radius, c.mask, c.triggers).empty();
    EXPECT_EQ(Physics::CheckSphere(c.centre, c.radius, c.mask, c.triggers), overlap)
        << c.centre.x << "," << c.centre.y << "," << c.centre.z << " r " << c.radius;
  }
  // Literal answers for the first two cases, independent of OverlapSphere; they also run the
  // defaults for mask and trigger policy.
  EXPECT_TRUE(Physics::CheckSphere(Vector3(0, 1.4f, 0), 0.5f));
  EXPECT_FALSE(Physics::CheckSphere(Vector3(0, 1.6f, 0), 0.5f));

  // A negative radius and a NaN centre each answer false and log one error, hence the count of
  // two.
  LogCapture log;
  EXPECT_FALSE(Physics::CheckSphere(Vector3(0, 0, 0), -1.0f));
  EXPECT_FALSE(Physics::CheckSphere(Vector3(std::numeric_limits<float>::quiet_NaN(), 0, 0), 1.0f));
  EXPECT_EQ(log.Count(LogType::Error), 2u);
}

// Zero length comes in two forms here: a zero direction with a positive length, and a unit
// direction with length 0. Normalizing the zero direction would divide by zero, so NaN is what the
// test watches for.
TEST_F(CheckSphereTest, AZeroLengthRayHitsNothingAndGivesNoNaN) {
  Box("solid", Vector3(0, 0, 0), Vector3(2, 2, 2));
  RaycastHit hit;
  // A marker value: a miss that wrote to the hit would change it.
  hit.point = Vector3(7.0f);
  EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, -5), Vector3(0, 0, 0), &hit, 10.0f));
  EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, -5), Vector3(0, 0, 1), &hit, 0.0f));
  EXPECT_EQ(hit.point, Vector3(7.0f)) << "the hit is left as it was";
  EXPECT_TRUE(Physics::RaycastAll(Vector3(0, 0, -5), Vector3(0, 0, 0), 10.0f).empty());
  EXPECT_FALSE(Physics::SphereCast(Vector3(0, 0, -5), 0.5f, Vector3(0, 0, 0), &hit, 10.0f));
  // The control: from the same origin a real ray reaches the box face at z = -1 after 4 units, so
  // the misses above come from the zero length and not from the scene.
  EXPECT_TRUE(Physics::Raycast(Vector3(0, 0, -5), Vector3(0, 0, 1), &hit, 10.0f));
  EXPECT_FALSE(std::isnan(hit.point.z));
}

TEST_F(CheckSphereTest, ARayWithoutAHitToFillAnswersAsTheFullQueryDoes) {
  Box("near", Vector3(0, 0, 5), Vector3(1, 1, 1), false, 10);
  Box("far", Vector3(0, 0, 9), Vector3(1, 1, 1), false, 10);
  Box("trigger", Vector3(5, 0, 0), Vector3(1, 1, 1), true, 10);
  struct Case {
    Vector3 origin, direction;
    float length;
    std::int32_t mask;
  };
  const std::int32_t ten = Physics::LayerBit(10);
  // Near spans z 4.5 to 5.5 and far 8.5 to 9.5. Length 4 from the origin therefore falls short of
  // both, a start at 7 meets far after 1.5, and a start at 5 skips the near box it is inside and
  // still finds far.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 1}, 20, ten},          // two boxes on the way
      {{0, 0, 0}, {0, 0, 1}, 4, ten},           // short of both
      {{0, 0, 7}, {0, 0, 1}, 20, ten},          // between them
      {{0, 0, 0}, {0, 0, 1}, 20, Physics::LayerBit(9)},
      {{0, 0, 0}, {1, 0, 0}, 20, ten},          // a trigger (queries see triggers)
      {{0, 0, 5}, {0, 0, 1}, 20, ten},          // from inside the near box
  };
  for (const Case& c : cases) {
    const bool all = !Physics::RaycastAll(c.origin, c.direction, c.length, c.mask).empty();
    EXPECT_EQ(Physics::Raycast(c.origin, c.direction, nullptr, c.length, c.mask), all);
    RaycastHit hit;
    EXPECT_EQ(Physics::Raycast(c.origin, c.direction, &hit, c.length, c.mask), all);
  }
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), &hit, 20, ten));
  EXPECT_EQ(hit.collider->gameObject()->name(), "near") << "a hit to fill is still the closest";
}

}  // namespace
}  // namespace physicstest
