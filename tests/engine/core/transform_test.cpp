/*
 * Checks the rotation and vector helpers in engine::math, then Transform and the component queries
 * built on the object hierarchy. The math tests fix the conventions, left-handed axes and the
 * Euler order, on which the expected positions of the Transform tests rest. Those tests build
 * small parent and child trees and compare world values, local values and lookups. Refused calls
 * are checked through the captured log as well as through the unchanged state.
 */
#include <gmock/gmock.h>

#include "engine/core/log.h"
#include "engine/core/math.h"
#include "tests/support/engine_world.h"

using namespace engine;
using testsupport::EngineTest;

namespace {

using TransformTest = EngineTest;

// Compares by component with a tolerance, because rotations leave small rounding errors.
void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// For (90, 0, 90), Z takes right to up and X then takes up to forward. In the other order X would
// leave right alone and Z would end at up.
TEST(MathTest, EulerAppliesZThenXThenY) {
  Quaternion q = math::Euler(30.0f, 45.0f, 60.0f);
  Quaternion zxy = math::AngleAxis(45.0f, vec3::up) * math::AngleAxis(30.0f, vec3::right) *
                   math::AngleAxis(60.0f, vec3::forward);
  // q and -q are the same rotation, so only the size of the dot product counts.
  EXPECT_NEAR(std::fabs(math::Dot(q, zxy)), 1.0f, 1e-5f);
  // Left-handed, y up: turning +90 about up brings forward to right; +90 about right brings
  // forward down; +90 about forward brings right up.
  ExpectNear(math::Euler(0, 90, 0) * vec3::forward, vec3::right);
  ExpectNear(math::Euler(90, 0, 0) * vec3::forward, vec3::down);
  ExpectNear(math::Euler(0, 0, 90) * vec3::right, vec3::up);
  // Z is applied first: roll then pitch differs from pitch then roll.
  ExpectNear(math::Euler(90, 0, 90) * vec3::right, vec3::forward);
}

// Angles come back in the range from 0 up to 360, so -30 returns as 330. At a pitch of 90 the y
// and z turns share one axis, and the answer puts everything into y with z at 0.
TEST(MathTest, EulerAnglesInvertsEulerIntoZeroTo360) {
  struct Case {
    Vector3 in, out;
  };
  const Case cases[] = {
      {{30, 45, 60}, {30, 45, 60}},
      {{-30, -45, -60}, {330, 315, 300}},
      {{10, 200, 350}, {10, 200, 350}},
      {{0, 0, 0}, {0, 0, 0}},
      {{90, 30, 0}, {90, 30, 0}},  // gimbal lock: all the turn about y
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.x << "," << c.in.y << "," << c.in.z);
    // In degrees, and looser than the default of 1e-4.
    ExpectNear(math::EulerAngles(math::Euler(c.in)), c.out, 2e-3f);
  }
}

TEST(MathTest, VectorHelpers) {
  EXPECT_NEAR(math::Angle(vec3::forward, vec3::right), 90.0f, 1e-4f);
  // A zero vector has no direction; the angle is exactly 0 and not NaN.
  EXPECT_EQ(math::Angle(vec3::zero, vec3::right), 0.0f);
  EXPECT_NEAR(math::SignedAngle(vec3::forward, vec3::right, vec3::up), 90.0f, 1e-4f);
  ExpectNear(math::MoveTowards(Vector3(0), Vector3(10, 0, 0), 3.0f), Vector3(3, 0, 0));
  // The target is nearer than the step of 3, so the move stops on it instead of overshooting.
  ExpectNear(math::MoveTowards(Vector3(0), Vector3(1, 0, 0), 3.0f), Vector3(1, 0, 0));
  // A factor of 2 is clamped to 1.
  ExpectNear(math::Lerp(Vector3(0), Vector3(10, 0, 0), 2.0f), Vector3(10, 0, 0));
  Quaternion half = math::Slerp(QuaternionIdentity(), math::Euler(0, 90, 0), 0.5f);
  EXPECT_NEAR(math::Angle(half, math::Euler(0, 45, 0)), 0.0f, 1e-2f);
  EXPECT_NEAR(math::Angle(QuaternionIdentity(), math::Euler(0, 90, 0)), 90.0f, 1e-3f);
  ExpectNear(math::LookRotation(vec3::right) * vec3::forward, vec3::right);
  // The usual up vector gives no sideways axis here, but the result must still look the right way.
  ExpectNear(math::LookRotation(vec3::up) * vec3::forward, vec3::up);  // forward parallel to up
  // With no direction to look in, the result is the identity.
  EXPECT_NEAR(math::Angle(math::LookRotation(vec3::zero), QuaternionIdentity()), 0.0f, 1e-4f);
}

TEST_F(TransformTest, WorldAndLocalWithParentScaleAndRotation) {
  GameObject* parent = GameObject::Create("P");
  GameObject* child = GameObject::Create("C");
  Transform* p = parent->transform();
  Transform* c = child->transform();
  p->set_position({10, 0, 0});
  p->set_rotation(math::Euler(0, 90, 0));
  p->set_localScale({2, 2, 2});
  c->SetParent(p, false);
  c->set_localPosition({0, 0, 1});  // one unit along the parent's forward, scaled by 2
  // The local (0, 0, 1) is scaled to (0, 0, 2), turned to (2, 0, 0) and moved by the parent's 10.
  ExpectNear(c->position(), {12, 0, 0});
  ExpectNear(c->forward(), vec3::right);
  ExpectNear(c->right(), vec3::back);
  ExpectNear(c->lossyScale(), {2, 2, 2});
  ExpectNear(p->TransformPoint({0, 0, 1}), {12, 0, 0});
  ExpectNear(p->InverseTransformPoint({12, 0, 0}), {0, 0, 1});
  // A direction is only rotated and keeps its length; a vector, two lines on, is scaled as well.
  ExpectNear(p->TransformDirection(vec3::forward), vec3::right);
  ExpectNear(p->TransformVector(vec3::forward), {2, 0, 0});

  c->set_position({10, 4, 0});
  // World (10, 4, 0) less the parent's (10, 0, 0) is (0, 4, 0); the turn about y leaves that alone
  // and the scale halves it.
  ExpectNear(c->localPosition(), {0, 2, 0});
  c->set_rotation(QuaternionIdentity());
  // The child has to undo the parent's 90 degrees, and -90 reads as 270.
  ExpectNear(c->localEulerAngles(), {0, 270, 0});
  ExpectNear(math::MultiplyPoint(c->localToWorldMatrix(), Vector3(0)), c->position());
}

TEST_F(TransformTest, SetParentKeepsWorldOrLocalValues) {
  GameObject* parent = GameObject::Create("P");
  parent->transform()->set_position({0, 5, 0});
  parent->transform()->set_localScale({2, 2, 2});
  GameObject* a = GameObject::Create("A");
  a->transform()->set_position({1, 1, 1});
  a->transform()->SetParent(parent->transform());  // world stays
  ExpectNear(a->transform()->position(), {1, 1, 1});
  // Undoes the parent's offset, then its scale: y is (1 - 5) / 2 = -2, x and z are 1 / 2.
  ExpectNear(a->transform()->localPosition(), {0.5f, -2, 0.5f});
  ExpectNear(a->transform()->lossyScale(), {1, 1, 1});

  GameObject* b = GameObject::Create("B");
  b->transform()->set_position({1, 1, 1});
  b->transform()->SetParent(parent->transform(), false);
  ExpectNear(b->transform()->localPosition(), {1, 1, 1});
  // Here the local values were kept, so the object moves in the world: y is 5 + 2 * 1 = 7.
  ExpectNear(b->transform()->position(), {2, 7, 2});

  // Detaching keeps the world position by default, just as attaching does.
  b->transform()->SetParent(nullptr);
  EXPECT_EQ(b->transform()->parent(), nullptr);
  ExpectNear(b->transform()->position(), {2, 7, 2});
}

TEST_F(TransformTest, LookAtTranslateAndRotate) {
  GameObject* go = GameObject::Create("A");
  Transform* t = go->transform();
  t->set_position({1, 0, 1});
  t->LookAt(Vector3(1, 0, 5));
  ExpectNear(t->forward(), vec3::forward);
  t->LookAt(Vector3(5, 0, 1));
  ExpectNear(t->forward(), vec3::right);
  t->Translate(vec3::forward);  // along its own forward
  // Its own forward points along right after the second LookAt, so x grows from 1 to 2.
  ExpectNear(t->position(), {2, 0, 1});
  t->Translate(vec3::forward, Space::World);
  ExpectNear(t->position(), {2, 0, 2});
  t->Rotate({0, 90, 0});
  // It faced right, and another 90 degrees about up brings right to back.
  ExpectNear(t->forward(), vec3::back);
  t->RotateAround(Vector3(0), vec3::up, 90.0f);
  // A quarter turn about the origin takes z into x and x into -z, so (2, 0, 2) becomes (2, 0, -2).
  ExpectNear(t->position(), {2, 0, -2});
}

TEST_F(TransformTest, HierarchyOrderFindAndCycles) {
  GameObject* root = GameObject::Create("Root");
  GameObject* a = GameObject::Create("A");
  GameObject* b = GameObject::Create("B");
  GameObject* deep = GameObject::Create("Deep");
  a->transform()->SetParent(root->transform());
  b->transform()->SetParent(root->transform());
  deep->transform()->SetParent(b->transform());
  EXPECT_EQ(root->transform()->GetChild(1), b->transform());
  b->transform()->SetAsFirstSibling();
  EXPECT_EQ(root->transform()->GetChild(0), b->transform());
  // Moving B to the front pushed A from 0 to 1.
  EXPECT_EQ(a->transform()->GetSiblingIndex(), 1);

  EXPECT_EQ(root->transform()->Find("B/Deep"), deep->transform());
  EXPECT_EQ(root->transform()->Find("Deep"), nullptr);  // direct children only
  EXPECT_EQ(root->transform()->Find("B/Missing"), nullptr);
  EXPECT_EQ(root->transform()->Find(""), root->transform());
  deep->SetActive(false);
  EXPECT_EQ(root->transform()->Find("B/Deep"), deep->transform());  // inactive found too
  EXPECT_EQ(GameObject::Find("Deep"), nullptr);                     // but not by the global find
  deep->SetActive(true);
  EXPECT_EQ(GameObject::Find("Root/B/Deep"), deep);
  // The same path is accepted with or without the leading slash.
  EXPECT_EQ(GameObject::Find("/Root/B/Deep"), deep);
  // A bare name is found at any depth, unlike with Transform::Find.
  EXPECT_EQ(GameObject::Find("Deep"), deep);
  EXPECT_EQ(deep->transform()->root(), root->transform());

  LogCapture log;
  // Deep is a descendant of Root, so this would close a loop. It is refused with an error and Root
  // stays a root.
  root->transform()->SetParent(deep->transform());
  EXPECT_EQ(root->transform()->parent(), nullptr);
  EXPECT_EQ(log.Count(LogType::Error), 1u);
  EXPECT_EQ(root->transform()->GetChild(5), nullptr);
  // The log is not cleared in between: one error for the loop and one for the child index out of
  // range.
  EXPECT_EQ(log.Count(LogType::Error), 2u);
}

TEST_F(TransformTest, ComponentQueriesAcrossTheHierarchy) {
  GameObject* root = GameObject::Create("Root");
  GameObject* child = GameObject::Create("Child");
  child->transform()->SetParent(root->transform());
  auto* r = child->AddComponent<testsupport::Recorder>();
  EXPECT_EQ(root->GetComponentInChildren<testsupport::Recorder>(), r);
  // The search upwards starts at the object itself, so the child's own Transform is found before
  // the parent's.
  EXPECT_EQ(child->GetComponentInParent<Transform>(), child->transform());
  EXPECT_EQ(r->GetComponentInParent<testsupport::Recorder>(), r);
  child->SetActive(false);
  // Inactive objects are skipped unless the caller passes true.
  EXPECT_EQ(root->GetComponentInChildren<testsupport::Recorder>(), nullptr);
  EXPECT_EQ(root->GetComponentInChildren<testsupport::Recorder>(true), r);
  // The starting object counts too: one Transform each for Root and Child.
  EXPECT_EQ(root->GetComponentsInChildren<Transform>(true).size(), 2u);

  LogCapture log;
  root->set_layer(32);
  EXPECT_EQ(root->layer(), 0);
  root->set_layer(31);
  EXPECT_EQ(root->layer(), 31);
  // Only layer 32 was refused, leaving the layer at 0; 31 is the highest valid one.
  EXPECT_EQ(log.Count(LogType::Error), 1u);
}

}  // namespace
