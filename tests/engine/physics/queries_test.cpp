#include <gtest/gtest.h>

#include "engine/physics/colliders.h"
#include "engine/physics/physics.h"
#include "tests/support/engine_world.h"

namespace {
using namespace engine;
class PhysicsQueries : public testsupport::EngineTest {};

TEST_F(PhysicsQueries, Smoke) {
  auto* go = GameObject::Create("Box");
  go->AddComponent<BoxCollider>();
  RaycastHit hit;
  EXPECT_TRUE(Physics::Raycast(Vector3(0, 0, -5), Vector3(0, 0, 1), &hit));
  EXPECT_NEAR(hit.distance, 4.5f, 1e-4f);
}
}  // namespace
