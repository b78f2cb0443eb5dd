#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/log.h"
#include "engine/physics/joints.h"
#include "tests/engine/physics/physics_fixture.h"

namespace physicstest {
namespace {

class PhysicsJoints : public testsupport::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    Time::set_fixedDeltaTime(0.02f);
  }
  // A kinematic box at the pivot, and a dynamic bar along +x hanging from it by a joint at the
  // bar's left end (the twist axis along the bar).
  CharacterJoint* Arm(const Vector3& pivot, float swing) {
    BoxCollider* anchor = Box("Anchor", pivot, Vector3(0.2f));
    anchor->gameObject()->AddComponent<Rigidbody>()->set_isKinematic(true);
    bar_ = Box("Bar", pivot + Vector3(1, 0, 0), Vector3(2, 0.2f, 0.2f));
    bar_->gameObject()->AddComponent<Rigidbody>()->set_angularDrag(5.0f);  // settles instead of swinging
    auto* joint = bar_->gameObject()->AddComponent<CharacterJoint>();
    joint->set_connectedBody(anchor->gameObject()->GetComponent<Rigidbody>());
    joint->set_anchor(Vector3(-1, 0, 0));
    joint->set_axis(Vector3(1, 0, 0));
    joint->set_swingAxis(Vector3(0, 1, 0));
    joint->set_swing1Limit({swing, 0, 0});
    joint->set_swing2Limit({swing, 0, 0});
    return joint;
  }
  // The bar's end at the joint, in the world.
  Vector3 BarEnd() const { return bar_->transform()->TransformPoint(Vector3(-1, 0, 0)); }
  // How far the bar has dropped below the horizontal, in degrees.
  float Drop() const {
    Vector3 along = bar_->transform()->TransformDirection(Vector3(1, 0, 0));
    return std::asin(std::clamp(-along.y, -1.0f, 1.0f)) * 180.0f / 3.14159265f;
  }
  BoxCollider* bar_ = nullptr;
};

TEST_F(PhysicsJoints, SwingLimitsHoldAHangingBarAtItsPivot) {
  struct Case {
    float swing;  // degrees
    float minDrop, maxDrop;
  };
  const Case cases[] = {{20.0f, 14.0f, 26.0f}, {50.0f, 43.0f, 57.0f}, {120.0f, 60.0f, 91.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.swing);
    testsupport::ResetEngine();
    Time::set_fixedDeltaTime(0.02f);
    CharacterJoint* joint = Arm(Vector3(0, 5, 0), c.swing);
    FixedSteps(1);
    EXPECT_TRUE(joint->isActive());
    FixedSteps(150);
    EXPECT_GT(Drop(), c.minDrop);
    EXPECT_LT(Drop(), c.maxDrop);
    EXPECT_LT(math::Distance(BarEnd(), Vector3(0, 5, 0)), 0.05f);
  }
}

TEST_F(PhysicsJoints, AJointWithoutConnectedBodyHoldsToTheWorldAndAWorldWithoutJointLetsGo) {
  SphereCollider* ball = Sphere("Ball", Vector3(0, 5, 0), 0.25f);
  ball->gameObject()->AddComponent<Rigidbody>();
  auto* joint = ball->gameObject()->AddComponent<CharacterJoint>();
  joint->set_anchor(Vector3(0, 1, 0));  // hangs one unit below the world point (0, 6, 0)
  FixedSteps(100);
  EXPECT_NEAR(ball->transform()->position().y, 5.0f, 0.05f);
  // Destroyed, the joint lets the ball fall.
  Destroy(joint);
  FixedSteps(25);
  EXPECT_LT(ball->transform()->position().y, 4.0f);
}

// Bodies are rebuilt whenever a setting changes: the joint follows its bodies through kinematic
// switches and their removal (a stale constraint would reach freed bodies).
TEST_F(PhysicsJoints, JointsFollowBodiesThatAreRebuiltOrRemoved) {
  CharacterJoint* joint = Arm(Vector3(0, 5, 0), 30.0f);
  auto* anchorBody = joint->connectedBody();
  auto* barBody = bar_->gameObject()->GetComponent<Rigidbody>();
  FixedSteps(20);
  barBody->set_isKinematic(true);
  EXPECT_FALSE(barBody->isSimulated());
  FixedSteps(5);
  const Vector3 held = bar_->transform()->position();
  FixedSteps(5);
  EXPECT_EQ(bar_->transform()->position(), held);
  barBody->set_isKinematic(false);
  barBody->set_mass(2.0f);
  FixedSteps(50);
  EXPECT_TRUE(joint->isActive());
  EXPECT_LT(math::Distance(BarEnd(), Vector3(0, 5, 0)), 0.05f);
  // The anchor goes: the joint holds the bar where it is, to the world.
  Destroy(anchorBody->gameObject());
  FixedSteps(50);
  EXPECT_TRUE(joint->isActive());
  EXPECT_LT(math::Distance(BarEnd(), Vector3(0, 5, 0)), 0.05f);
  // The bar's collider goes: nothing left to hold.
  Destroy(bar_);
  FixedSteps(2);
  EXPECT_FALSE(joint->isActive());
}

TEST_F(PhysicsJoints, AJointBreaksPastItsBreakForce) {
  CharacterJoint* joint = Arm(Vector3(0, 5, 0), 10.0f);
  joint->set_breakForce(1.0f);  // far below the bar's weight
  FixedSteps(30);
  EXPECT_TRUE(joint->broken());
  EXPECT_FALSE(joint->isActive());
  EXPECT_LT(bar_->transform()->position().y, 4.5f);
}

TEST_F(PhysicsJoints, KinematicAndDynamicSwitchingKeepsPoseAndVelocity) {
  SphereCollider* ball = Sphere("Ball", Vector3(0, 50, 0));
  auto* rb = ball->gameObject()->AddComponent<Rigidbody>();
  FixedSteps(50);  // one second of free fall
  const float speed = rb->velocity().y;
  EXPECT_NEAR(speed, -9.81f, 0.1f);
  rb->set_isKinematic(true);
  const Vector3 at = ball->transform()->position();
  FixedSteps(25);
  EXPECT_EQ(ball->transform()->position(), at);
  rb->set_isKinematic(false);
  EXPECT_NEAR(rb->velocity().y, speed, 1e-3f);
  FixedSteps(1);
  EXPECT_NEAR(ball->transform()->position().y, at.y + (speed - 9.81f * 0.02f) * 0.02f, 1e-3f);
}

// The settings a body record applies, each against the same free fall onto a ground box.
TEST_F(PhysicsJoints, RigidbodySettingsShapeTheMotion) {
  struct Case {
    const char* name;
    void (*set)(Rigidbody&);
    Vector3 velocity;
    int steps;
    float minY, maxY;  // height after the steps from y = 5 (ground top at 0, ball radius 0.5)
  };
  const Case cases[] = {
      {"plain rests on the ground", [](Rigidbody&) {}, Vector3(0), 100, 0.45f, 0.55f},
      {"frozen y stays", [](Rigidbody& r) { r.set_constraints(kFreezePositionY); }, Vector3(0), 100, 4.99f, 5.01f},
      {"frozen x moves only in y", [](Rigidbody& r) { r.set_constraints(kFreezePositionX); }, Vector3(3, 0, 0), 100,
       0.45f, 0.55f},
      {"no collisions falls through", [](Rigidbody& r) { r.set_detectCollisions(false); }, Vector3(0), 100, -20.0f,
       -10.0f},
      {"heavy drag falls slowly", [](Rigidbody& r) { r.set_drag(20.0f); }, Vector3(0), 50, 1.2f, 3.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ResetEngine();
    Time::set_fixedDeltaTime(0.02f);
    Box("Ground", Vector3(0, -0.5f, 0), Vector3(20, 1, 20));
    SphereCollider* ball = Sphere("Ball", Vector3(0, 5, 0));
    auto* rb = ball->gameObject()->AddComponent<Rigidbody>();
    c.set(*rb);
    rb->set_velocity(c.velocity);
    FixedSteps(c.steps);
    const Vector3 p = ball->transform()->position();
    EXPECT_GT(p.y, c.minY);
    EXPECT_LT(p.y, c.maxY);
    EXPECT_LE(std::fabs(p.x), 0.01f);
  }
}

TEST_F(PhysicsJoints, AngularVelocityIsKeptWithinItsLimitAndFreezeRotationStopsTurning) {
  SphereCollider* ball = Sphere("Ball", Vector3(0, 5, 0));
  auto* rb = ball->gameObject()->AddComponent<Rigidbody>();
  rb->set_useGravity(false);
  rb->set_angularDrag(0.0f);
  rb->set_angularVelocity(Vector3(0, 20, 0));
  EXPECT_NEAR(rb->angularVelocity().y, 7.0f, 1e-4f);  // the default limit
  rb->set_maxAngularVelocity(30.0f);
  rb->set_angularVelocity(Vector3(0, 20, 0));
  FixedSteps(5);
  EXPECT_NEAR(rb->angularVelocity().y, 20.0f, 1e-3f);
  rb->set_freezeRotation(true);
  const Quaternion r = ball->transform()->rotation();
  rb->set_angularVelocity(Vector3(0, 20, 0));
  FixedSteps(5);
  EXPECT_GT(std::fabs(math::Dot(ball->transform()->rotation(), r)), 1.0f - 1e-6f);
}

TEST_F(PhysicsJoints, JointSettersRefuseValuesThatAreNotFinite) {
  auto* joint = GameObject::Create("J")->AddComponent<CharacterJoint>();
  LogCapture log;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  joint->set_anchor(Vector3(nan, 0, 0));
  joint->set_swing1Limit({nan, 0, 0});
  joint->set_breakForce(-1.0f);
  EXPECT_EQ(log.Count(LogType::Error), 3u);
  EXPECT_EQ(joint->anchor(), Vector3(0));
  EXPECT_EQ(joint->swing1Limit().limit, 40.0f);
  EXPECT_TRUE(std::isinf(joint->breakForce()));
}

}  // namespace
}  // namespace physicstest
