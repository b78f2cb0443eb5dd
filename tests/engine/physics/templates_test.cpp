#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/assets/asset_bundle.h"
#include "engine/core/instantiate.h"
#include "engine/core/layers.h"
#include "engine/core/node_format.h"
#include "tests/engine/physics/physics_fixture.h"

namespace physicstest {
namespace {

std::string Data(const std::string& name) {
  const char* dir = std::getenv("GAME_TEST_DATA");
  return std::string(dir ? dir : ".") + "/bundles/" + name;
}

class PhysicsTemplates : public testsupport::EngineTest {};

// Colliders, a rigid body and a controller come through a packed bundle's template and
// Instantiate with their fields, and the copy's colliders are in the world where it stands.
TEST_F(PhysicsTemplates, CollidersFromAPackedTemplate) {
  auto bundle = AssetBundle::LoadFromFile(Data("obstacle.ab"));
  ASSERT_TRUE(bundle);
  auto crate = bundle->LoadAsset<GameObject>("Crate");
  ASSERT_TRUE(crate);
  // The template is outside every scene: nothing of it is in the world.
  EXPECT_FALSE(crate->GetComponent<BoxCollider>()->inWorld());

  GameObject* copy = Instantiate(crate.get(), Vector3(10, 0, 0), QuaternionIdentity());
  auto* box = copy->GetComponent<BoxCollider>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->center(), Vector3(0, 1, 0));
  EXPECT_EQ(box->size(), Vector3(2, 2, 4));
  EXPECT_FALSE(box->isTrigger());
  EXPECT_TRUE(box->inWorld());
  Bounds b = box->bounds();
  EXPECT_NEAR(b.center.x, 10.0f, 1e-4f);
  EXPECT_NEAR(b.center.y, 1.0f, 1e-4f);
  EXPECT_NEAR(b.extents.z, 2.0f, 1e-4f);

  auto* rb = copy->GetComponent<Rigidbody>();
  ASSERT_NE(rb, nullptr);
  EXPECT_TRUE(rb->isKinematic());
  EXPECT_FALSE(rb->useGravity());
  EXPECT_EQ(rb->mass(), 3.0f);

  auto* zone = copy->transform()->Find("Zone")->gameObject()->GetComponent<SphereCollider>();
  EXPECT_TRUE(zone->isTrigger());
  EXPECT_EQ(zone->radius(), 1.5f);
  auto* pillar = copy->transform()->Find("Pillar")->gameObject()->GetComponent<CapsuleCollider>();
  EXPECT_EQ(pillar->direction(), 0);
  EXPECT_EQ(pillar->height(), 3.0f);
  auto* ramp = copy->transform()->Find("Ramp")->gameObject()->GetComponent<MeshCollider>();
  EXPECT_EQ(ramp->triangles().size(), 6u);
  EXPECT_TRUE(ramp->inWorld());
  auto* off = copy->transform()->Find("Off")->gameObject()->GetComponent<BoxCollider>();
  EXPECT_FALSE(off->enabled());
  EXPECT_FALSE(off->inWorld());
  auto* hero = copy->transform()->Find("Hero")->gameObject()->GetComponent<CharacterController>();
  EXPECT_EQ(hero->radius(), 0.4f);
  EXPECT_EQ(hero->slopeLimit(), 50.0f);
  EXPECT_EQ(hero->skinWidth(), 0.03f);
  EXPECT_EQ(hero->center(), Vector3(0, 1, 0));

  // Each is hit where the copy put it.
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vector3(10, 5, 6), Vector3(0, -1, 0), &hit, 10.0f, Physics::kAllLayers));
  EXPECT_EQ(hit.collider, zone);
  ASSERT_TRUE(Physics::Raycast(Vector3(10, 5, -6), Vector3(0, -1, 0), &hit));
  EXPECT_EQ(hit.collider, ramp);
  EXPECT_NEAR(hit.distance, 5.0f, 1e-3f);
  ASSERT_TRUE(Physics::Raycast(Vector3(20, 0, 0), Vector3(-1, 0, 0), &hit));
  EXPECT_EQ(hit.collider, pillar);
  EXPECT_NEAR(hit.point.x, 17.5f, 1e-3f);  // the cap's tip: 1.5 from the pillar at x = 16
  EXPECT_FALSE(Physics::Raycast(Vector3(4, 0.5f, 0), Vector3(0, 0, 1), &hit, 1.0f));  // "Off" is not there
}

// The node format writes the fields back as it read them.
TEST_F(PhysicsTemplates, NodeFormatRoundTrip) {
  nlohmann::json node = {
      {"name", "Gate"},
      {"components",
       {{{"type", "CapsuleCollider"}, {"enabled", false},
         {"fields", {{"center", {1, 2, 3}}, {"radius", 0.75}, {"height", 4}, {"direction", 2}, {"isTrigger", true}}}}}}};
  auto tree = ReadNodeTree(node);
  ASSERT_TRUE(tree);
  auto* cap = tree->GetComponent<CapsuleCollider>();
  ASSERT_NE(cap, nullptr);
  EXPECT_FALSE(cap->enabled());
  nlohmann::json fields = WriteNodeTree(*tree)["components"][0]["fields"];
  EXPECT_EQ(fields["center"], nlohmann::json({1.0, 2.0, 3.0}));
  EXPECT_EQ(fields["radius"], 0.75);
  EXPECT_EQ(fields["height"], 4.0);
  EXPECT_EQ(fields["direction"], 2);
  EXPECT_EQ(fields["isTrigger"], true);
}

}  // namespace
}  // namespace physicstest
