#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/log.h"
#include "engine/physics/joints.h"
#include "tests/engine/physics/physics_fixture.h"

namespace physicstest {
namespace {

using testsupport::TakeJournal;
using Lines = std::vector<std::string>;

class PhysicsBodies : public testsupport::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    Time::set_fixedDeltaTime(0.02f);
    ground_ = Box("Ground", Vector3(0, -0.5f, 0), Vector3(20, 1, 20));
    ground_->gameObject()->set_tag("Ground");
  }
  static CharacterController* Controller(const Vector3& position) {
    auto* cc = Make<CharacterController>("Hero", position);
    cc->gameObject()->AddComponent<Listener>();
    return cc;
  }
  BoxCollider* ground_ = nullptr;
};

TEST_F(PhysicsBodies, DynamicBodyFallsAndRestsOnTheGround) {
  SphereCollider* ball = Sphere("Ball", Vector3(0, 3, 0), 0.5f);
  auto* rb = ball->gameObject()->AddComponent<Rigidbody>();
  EXPECT_TRUE(rb->isSimulated());
  FixedSteps(10);
  EXPECT_LT(ball->transform()->position().y, 3.0f);
  EXPECT_LT(rb->velocity().y, 0.0f);
  FixedSteps(150);
  EXPECT_NEAR(ball->transform()->position().y, 0.5f, 0.05f);
  EXPECT_NEAR(ball->transform()->position().x, 0.0f, 0.01f);
  // Setting the transform moves the body there.
  ball->transform()->set_position(Vector3(2, 0.5f, 0));
  FixedSteps(1);
  EXPECT_NEAR(ball->transform()->position().x, 2.0f, 0.01f);
}

TEST_F(PhysicsBodies, GravityVelocityAndKinematicChoices) {
  struct Case {
    const char* name;
    bool kinematic, gravity;
    Vector3 velocity;
    Vector3 after;  // position after 0.5 s from (0, 5, 0)
  };
  const Case cases[] = {
      {"no gravity, at rest", false, false, Vector3(0), Vector3(0, 5, 0)},
      {"no gravity, moving", false, false, Vector3(2, 0, 0), Vector3(1, 5, 0)},
      {"kinematic", true, true, Vector3(2, 0, 0), Vector3(0, 5, 0)},
      {"gravity", false, true, Vector3(0), Vector3(0, 5.0f - 0.5f * 9.81f * 0.25f, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ResetEngine();
    Time::set_fixedDeltaTime(0.02f);
    SphereCollider* ball = Sphere("Ball", Vector3(0, 5, 0));
    auto* rb = ball->gameObject()->AddComponent<Rigidbody>();
    rb->set_isKinematic(c.kinematic);
    rb->set_useGravity(c.gravity);
    rb->set_velocity(c.velocity);
    FixedSteps(25);
    Vector3 p = ball->transform()->position();
    EXPECT_NEAR(p.x, c.after.x, 0.02f);
    EXPECT_NEAR(p.y, c.after.y, 0.1f);
  }
}

// The world's gravity changed while bodies fall: each body falls by the new one from the next
// step on, one without gravity not at all.
TEST_F(PhysicsBodies, AChangedGravityReachesTheBodiesAlreadyFalling) {
  SphereCollider* ball = Sphere("Ball", Vector3(0, 5, 0));
  auto* rb = ball->gameObject()->AddComponent<Rigidbody>();
  SphereCollider* floating = Sphere("Floating", Vector3(3, 5, 0));
  auto* still = floating->gameObject()->AddComponent<Rigidbody>();
  still->set_useGravity(false);
  FixedSteps(5);
  EXPECT_LT(rb->velocity().y, 0.0f);
  Physics::set_gravity(Vector3(0, 20, 0));
  FixedSteps(10);
  EXPECT_GT(rb->velocity().y, 0.0f);
  EXPECT_EQ(still->velocity(), Vector3(0));
  EXPECT_EQ(floating->transform()->position(), Vector3(3, 5, 0));
}

// Bodies on nested objects (a ragdoll's bones): each is written back where Bullet put it, the
// outer one first, also after the outer one's body was built again.
TEST_F(PhysicsBodies, NestedBodiesFallTogetherWhicheverWasBuiltLast) {
  SphereCollider* outer = Sphere("Outer", Vector3(0, 5, 0), 0.25f);
  SphereCollider* inner = Sphere("Inner", Vector3(0, 5, 2), 0.25f);
  inner->transform()->SetParent(outer->transform());
  auto* outerBody = outer->gameObject()->AddComponent<Rigidbody>();
  inner->gameObject()->AddComponent<Rigidbody>();
  outerBody->set_isKinematic(true);
  outerBody->set_isKinematic(false);  // built again, after the inner one
  FixedSteps(20);
  const float y = outer->transform()->position().y;
  EXPECT_LT(y, 4.5f);
  EXPECT_NEAR(inner->transform()->position().y, y, 1e-3f);
  EXPECT_NEAR(inner->transform()->position().z, 2.0f, 1e-3f);
}

// A combatant's body: a trigger box with a dynamic rigid body without gravity on a child node of
// a model moved by its transform. It follows the model, keeps its local pose exactly, and meets
// an obstacle's solid box.
TEST_F(PhysicsBodies, TriggerBodyOnAMovedModelFollowsItAndMeetsObstacles) {
  GameObject* model = GameObject::Create("Model");
  GameObject* node = GameObject::Create("Collider");
  node->transform()->SetParent(model->transform(), false);
  node->transform()->set_localPosition(Vector3(0.1f, 0.7f, 0.3f));
  auto* box = node->AddComponent<BoxCollider>();
  box->set_isTrigger(true);
  node->AddComponent<Rigidbody>()->set_useGravity(false);
  node->AddComponent<Listener>();
  Box("Obstacle", Vector3(10, 0.5f, 0), Vector3(1, 1, 1))->gameObject()->AddComponent<Listener>();
  TakeJournal();
  for (int i = 0; i < 100; ++i) {
    model->transform()->set_position(Vector3(0.1f * static_cast<float>(i), 0, 0));
    FixedSteps(1);
  }
  EXPECT_EQ(node->transform()->localPosition(), Vector3(0.1f, 0.7f, 0.3f));
  EXPECT_NEAR(box->bounds().center.x, 10.0f, 1e-3f);
  Lines journal = TakeJournal();
  ASSERT_GE(journal.size(), 2u);
  EXPECT_EQ(journal[0], "Collider.Enter(Obstacle)");
  EXPECT_EQ(journal[1], "Obstacle.Enter(Collider)");
}

// A dynamic trigger body without gravity, at rest and placed by its transform (a projectile's),
// is moved by nothing else until something gives it motion: then it moves as any dynamic body.
TEST_F(PhysicsBodies, RestingTriggerBodyMovesOnlyWhenGivenMotion) {
  struct Case {
    const char* name;
    void (*give)(Rigidbody*);  // after 0.1 s of placements
    Vector3 after;             // position 0.5 s later
    Vector3 velocity;          // then
  };
  const Case cases[] = {
      {"left alone", [](Rigidbody*) {}, Vector3(1, 5, 0), Vector3(0)},
      {"given a velocity", [](Rigidbody* rb) { rb->set_velocity(Vector3(2, 0, 0)); }, Vector3(2, 5, 0), Vector3(2, 0, 0)},
      {"gravity switched on", [](Rigidbody* rb) { rb->set_useGravity(true); },
       Vector3(1, 5.0f - 0.5f * 9.81f * 0.25f, 0), Vector3(0, -9.81f * 0.5f, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ResetEngine();
    Time::set_fixedDeltaTime(0.02f);
    SphereCollider* bolt = Sphere("Bolt", Vector3(0, 5, 0), 0.2f, true);
    auto* rb = bolt->gameObject()->AddComponent<Rigidbody>();
    rb->set_useGravity(false);
    for (int i = 1; i <= 5; ++i) {
      bolt->transform()->set_position(Vector3(0.2f * static_cast<float>(i), 5, 0));
      FixedSteps(1);
      // Placed, not flung: no velocity is made up from the placements.
      EXPECT_EQ(rb->velocity(), Vector3(0));
      EXPECT_EQ(rb->angularVelocity(), Vector3(0));
    }
    EXPECT_EQ(bolt->transform()->position(), Vector3(1, 5, 0));
    c.give(rb);
    FixedSteps(25);
    const Vector3 p = bolt->transform()->position();
    EXPECT_NEAR(p.x, c.after.x, 0.02f);
    EXPECT_NEAR(p.y, c.after.y, 0.1f);
    EXPECT_NEAR(rb->velocity().x, c.velocity.x, 0.01f);
    EXPECT_NEAR(rb->velocity().y, c.velocity.y, 0.1f);
  }
}

// A resting trigger body that a joint ties to a falling body is pulled along, not held in place.
TEST_F(PhysicsBodies, RestingTriggerBodyTiedByAJointIsPulledAlong) {
  SphereCollider* held = Sphere("Held", Vector3(0, 5, 0), 0.2f, true);
  auto* heldBody = held->gameObject()->AddComponent<Rigidbody>();
  heldBody->set_useGravity(false);
  FixedSteps(3);
  SphereCollider* weight = Sphere("Weight", Vector3(1, 5, 0), 0.2f);
  weight->gameObject()->AddComponent<Rigidbody>();
  auto* joint = weight->gameObject()->AddComponent<CharacterJoint>();
  joint->set_connectedBody(heldBody);
  joint->set_anchor(Vector3(-1, 0, 0));
  FixedSteps(25);
  EXPECT_TRUE(joint->isActive());
  EXPECT_LT(held->transform()->position().y, 4.95f);
  EXPECT_LT(heldBody->velocity().y, -0.2f) << heldBody->velocity().y;
}

TEST_F(PhysicsBodies, RigidbodyRefusesBadValues) {
  auto* rb = Sphere("Ball", Vector3(0, 5, 0))->gameObject()->AddComponent<Rigidbody>();
  LogCapture log;
  rb->set_velocity(Vector3(std::numeric_limits<float>::quiet_NaN(), 0, 0));
  rb->set_mass(-1.0f);
  rb->set_mass(std::numeric_limits<float>::infinity());
  EXPECT_EQ(log.Count(LogType::Error), 3u);
  EXPECT_TRUE(log.Has(LogType::Error, "Rigidbody.velocity must be finite: ignored"));
  EXPECT_EQ(rb->velocity(), Vector3(0));
  EXPECT_EQ(rb->mass(), 1.0f);
  FixedSteps(5);
  EXPECT_TRUE(std::isfinite(rb->transform()->position().y));
}

TEST_F(PhysicsBodies, ControllerStandsOnTheGroundUnderGravity) {
  CharacterController* cc = Controller(Vector3(0, 3, 0));  // capsule 2 high, centre at the position
  EXPECT_FALSE(cc->isGrounded());
  for (int i = 0; i < 120; ++i) {
    FrameDriver::Step(1.0f / 60.0f);
    cc->SimpleMove(Vector3(0));
  }
  EXPECT_TRUE(cc->isGrounded());
  EXPECT_NEAR(cc->transform()->position().y, 1.0f, 0.05f);
  // Standing still keeps it grounded frame after frame, and walking keeps its height.
  for (int i = 0; i < 30; ++i) {
    FrameDriver::Step(1.0f / 60.0f);
    EXPECT_TRUE(cc->SimpleMove(Vector3(3, 0, 0)));
  }
  EXPECT_NEAR(cc->transform()->position().x, 1.5f, 0.05f);
  EXPECT_NEAR(cc->transform()->position().y, 1.0f, 0.05f);
  // Hits on the ground are reported like any other (filtering by tag is the listener's).
  Lines journal = TakeJournal();
  EXPECT_NE(std::find(journal.begin(), journal.end(), "Hero.Hit(Ground)"), journal.end());
}

TEST_F(PhysicsBodies, ControllerSlidesAlongAWallAndReportsTheHit) {
  BoxCollider* wall = Box("Wall", Vector3(2, 1, 0), Vector3(1, 4, 20));  // face at x = 1.5
  CharacterController* cc = Controller(Vector3(0, 1.05f, 0));
  std::uint8_t flags = cc->Move(Vector3(3, 0, 3));
  Vector3 p = cc->transform()->position();
  EXPECT_NEAR(p.x, 1.0f, 0.05f);  // radius 0.5 off the face
  EXPECT_GT(p.z, 2.0f);           // the motion along the wall is kept
  EXPECT_NEAR(p.y, 1.05f, 0.01f);
  EXPECT_TRUE(flags & CollisionSides);
  EXPECT_EQ(TakeJournal(), (Lines{"Hero.Hit(Wall)"}));

  struct Catcher : ScriptBehaviour {
    ControllerColliderHit last;
    void OnControllerColliderHit(const ControllerColliderHit& hit) override { last = hit; }
  };
  auto* catcher = cc->gameObject()->AddComponent<Catcher>();
  cc->Move(Vector3(1, 0, 0));
  EXPECT_EQ(catcher->last.collider, wall);
  EXPECT_EQ(catcher->last.gameObject, wall->gameObject());
  EXPECT_EQ(catcher->last.controller, cc);
  EXPECT_NEAR(catcher->last.normal.x, -1.0f, 1e-3f);
  EXPECT_NEAR(catcher->last.point.x, 1.5f, 0.02f);
  EXPECT_EQ(catcher->last.moveDirection, Vector3(1, 0, 0));
  EXPECT_EQ(catcher->last.moveLength, 1.0f);
}

// What stops a controller: solids on layers that collide with its own; not triggers.
TEST_F(PhysicsBodies, ControllerPassesTriggersAndIgnoredLayers) {
  struct Case {
    const char* name;
    bool trigger;
    bool ignoreLayers;
    bool blocked;
  };
  const Case cases[] = {
      {"solid", false, false, true},
      {"trigger", true, false, false},
      {"layers ignore each other", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ResetEngine();
    if (c.ignoreLayers) Physics::IgnoreLayerCollision(0, 12);
    Box("Gate", Vector3(2, 1, 0), Vector3(1, 4, 4), c.trigger, 12);
    CharacterController* cc = Controller(Vector3(0, 1, 0));
    cc->Move(Vector3(4, 0, 0));
    EXPECT_NEAR(cc->transform()->position().x, c.blocked ? 1.0f : 4.0f, 0.05f);
  }
}

TEST_F(PhysicsBodies, ControllerRefusesBadMotion) {
  CharacterController* cc = Controller(Vector3(0, 1, 0));
  LogCapture log;
  cc->Move(Vector3(std::numeric_limits<float>::quiet_NaN(), 0, 0));
  cc->SimpleMove(Vector3(0, 0, std::numeric_limits<float>::infinity()));
  EXPECT_TRUE(log.Has(LogType::Error, "CharacterController.Move: the motion is not finite: ignored"));
  EXPECT_TRUE(log.Has(LogType::Error, "CharacterController.SimpleMove: the speed is not finite: ignored"));
  EXPECT_EQ(cc->transform()->position(), Vector3(0, 1, 0));
  cc->gameObject()->SetActive(false);
  log.Clear();
  cc->Move(Vector3(1, 0, 0));
  EXPECT_TRUE(log.Has(LogType::Error,
                      "CharacterController.Move called on a controller that is not in the physics world: ignored"));
}

}  // namespace
}  // namespace physicstest
