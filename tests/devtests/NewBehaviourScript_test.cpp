// The projectile-effect sandbox in its development scene: the kept point beyond the end point,
// the laser end point sliding to its target, and the electric shocks that follow their targets
// for one second.

#include "devtests/NewBehaviourScript.h"

#include <cstdlib>
#include <string>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/script_error.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/render/visual_effect.h"
#include "tests/devtests/dev_scene_test.h"
#include "tests/support/game_world.h"

namespace {

using engine::GameObject;
using engine::Vector3;
using testsupport::Frames;

// Checks the effect sandbox in two ways: a case table calls the static direction maths with no
// scene, and the other tests run it inside the "DevEffects" scene. The fixture finds the sandbox
// component on the "Effects" node; a test then points gos, and sometimes bullet, at scene nodes,
// calls one effect method and steps frames. Results are read back from node transforms or from the
// "EndPoint" property of the visual effects. Points are compared by their distance apart, so one
// tolerance covers all three axes.
void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-3f) {
  EXPECT_LT(glm::length(a - b), tolerance) << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                           << b.y << ", " << b.z << ")";
}

class NewBehaviourScriptTest : public devtest::DevSceneTest {
protected:
  void SetUp() override {
    DevSceneTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the scene load would go on with no data folder set.
    if (HasFatalFailure()) return;
    ASSERT_NE(engine::SceneManager::LoadScene("DevEffects"), nullptr);
    Frames(1);
    sandbox_ = Node("Effects")->GetComponent<NewBehaviourScript>();
    ASSERT_NE(sandbox_, nullptr);
  }
  // Paths are relative to "Effects". A missing child records a failure and returns null rather
  // than stopping the test, so a caller that dereferences the result still crashes.
  static GameObject* Node(const std::string& path) {
    GameObject* root = GameObject::Find("Effects");
    if (path == "Effects") return root;
    engine::Transform* t = root != nullptr ? root->transform()->Find(path) : nullptr;
    EXPECT_NE(t, nullptr) << path;
    return t != nullptr ? t->gameObject() : nullptr;
  }
  static engine::Handle<GameObject> Ref(const std::string& path) { return engine::Handle<GameObject>::From(Node(path)); }

  NewBehaviourScript* sandbox_ = nullptr;
};

// The heading from start to end is taken at unit length, turned about the up axis, scaled by the
// distance and added to the end. A positive angle turns +z towards +x.
TEST(NewBehaviourScriptDirection, TurnsTheHeadingAboutUpAndGoesBeyondTheEnd) {
  struct Case {
    Vector3 start, end;
    float distance, angle;
    Vector3 expected;
  };
  // In the second case the heading +z turned by 90 is +x, so the result is (0, 0, 10) + 5 × (1, 0,
  // 0) = (5, 0, 10). At 180 the point comes back towards the start: 10 - 2 = 8.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 10}, 5, 0, {0, 0, 15}},
      {{0, 0, 0}, {0, 0, 10}, 5, 90, {5, 0, 10}},
      {{0, 0, 0}, {0, 0, 10}, 5, -90, {-5, 0, 10}},
      {{0, 0, 0}, {10, 0, 0}, 2, 180, {8, 0, 0}},
      {{0, 0, 0}, {0, 5, 5}, 0, 45, {0, 5, 5}},  // zero distance: the end itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    ExpectNear(NewBehaviourScript::GetDirectionPosition(c.start, c.end, c.distance, c.angle), c.expected);
  }
}

TEST_F(NewBehaviourScriptTest, EveryStepKeepsTheResultBeyondTheEndAndRunsTheAction) {
  int actions = 0;
  // The counter is attached after the fixture's own frame, so only the frames stepped below are
  // counted.
  sandbox_->action = [&] { ++actions; };
  sandbox_->Triggert = true;
  Frames(2);
  ExpectNear(Node("Result")->transform()->position(), {5, 0, 10});
  EXPECT_FALSE(sandbox_->Triggert);
  EXPECT_EQ(actions, 2);

  // The heading is now +x, which a quarter turn takes to -z: (10, 0, 0) + 5 × (0, 0, -1) = (10, 0,
  // -5). The kept point must follow a moved end without a new call.
  Node("End")->transform()->set_position({10, 0, 0});
  Frames(1);
  ExpectNear(Node("Result")->transform()->position(), {10, 0, -5});
}

TEST_F(NewBehaviourScriptTest, TheLaserEndPointStartsOnTheBodyThenSlidesToItsTargetAndStops) {
  engine::Transform* endPoint = Node("Bullet/Muzzle/EndPoint")->transform();
  sandbox_->gos = {Ref("Target0")};
  sandbox_->PlayLaseEffect(7, 4.0f, 0.0f, 0.0f);
  ExpectNear(endPoint->position(), {10, 1, 0});
  // Four frames at 60 per second are about 0.07 s.
  Frames(4);  // under 0.1 s: still on the body
  ExpectNear(endPoint->position(), {10, 1, 0});

  Frames(120);
  const Vector3 target{14, 0, 0};  // Target0 + flattened (bullet → Body) × 4
  const Vector3 settled = endPoint->position();
  // The dot product of a vector with itself is its squared length, so the limit of 0.1 means
  // within about 0.32 units of the target.
  EXPECT_LT(glm::dot(settled - target, settled - target), 0.1f);
  EXPECT_GT(glm::dot(settled - target, settled - target), 0.0f);  // stopped short, not snapped
  // The tight tolerance proves that the slide has ended, not that it creeps nearer by a little
  // each frame.
  Frames(10);
  ExpectNear(endPoint->position(), settled, 1e-6f);
}

TEST_F(NewBehaviourScriptTest, TheLaserDoesNothingWithoutTargetsAndFailsOnAMissingNode) {
  engine::Transform* endPoint = Node("Bullet/Muzzle/EndPoint")->transform();
  const Vector3 before = endPoint->position();
  sandbox_->PlayLaseEffect(0, 4.0f, 0.0f, 0.0f);  // gos empty
  Frames(30);
  ExpectNear(endPoint->position(), before);

  sandbox_->gos = {Ref("Plain")};  // no named-node table: no "Body"
  EXPECT_THROW(sandbox_->PlayLaseEffect(0, 4.0f, 0.0f, 0.0f), engine::ScriptError);
  // A valid target is put back first, so that the second throw can only come from the bullet's
  // missing node.
  sandbox_->gos = {Ref("Target0")};
  sandbox_->bullet = Ref("Target1");  // no "EndPoint" below it
  EXPECT_THROW(sandbox_->PlayLaseEffect(0, 4.0f, 0.0f, 0.0f), engine::ScriptError);
}

// Each target is paired with the effect at the same index, and the effect's "EndPoint" is
// rewritten from the target's body while the shock runs. The end of the shock hides the bullet.
TEST_F(NewBehaviourScriptTest, ShocksFollowTheirTargetsForOneSecondThenTheBulletHides) {
  GameObject* bullet = Node("Bullet");
  // Hidden beforehand, so that finding it active afterwards proves the call showed it.
  bullet->SetActive(false);
  auto* shock0 = Node("Bullet/Shock0")->GetComponent<engine::VisualEffect>();
  auto* shock1 = Node("Bullet/Shock1")->GetComponent<engine::VisualEffect>();
  sandbox_->gos = {Ref("Target0"), Ref("Target1")};
  sandbox_->ElectricShockTarget({});

  EXPECT_TRUE(bullet->activeSelf());
  EXPECT_TRUE(shock0->gameObject()->activeSelf());
  EXPECT_TRUE(shock1->gameObject()->activeSelf());
  // No frame has run yet: the end points must be right as soon as the call returns.
  ExpectNear(shock0->GetVector3("EndPoint"), {10, 1, 0});
  ExpectNear(shock1->GetVector3("EndPoint"), {0, 2, 10});

  // The body sits 2 above its target, so moving the target to z 20 must give (0, 2, 20).
  Node("Target1")->transform()->set_position({0, 0, 20});
  Frames(2);
  ExpectNear(shock1->GetVector3("EndPoint"), {0, 2, 20});

  // With the two frames above this makes 72 frames, or 1.2 s.
  Frames(70);  // past one second
  EXPECT_FALSE(bullet->activeSelf());
  Node("Target1")->transform()->set_position({0, 0, 30});
  Frames(3);
  ExpectNear(shock1->GetVector3("EndPoint"), {0, 2, 20});  // no longer followed
}

TEST_F(NewBehaviourScriptTest, ShocksWithoutEffectsOnlyShowTheBulletAndTooManyTargetsFail) {
  sandbox_->gos = {Ref("Target0"), Ref("Target1"), Ref("Target0")};
  // The first two pairs are already running when the third target finds no effect, so the throw
  // does not undo them.
  EXPECT_THROW(sandbox_->ElectricShockTarget({}), engine::ScriptError);  // two effects, three targets
  Frames(70);  // the two shocks started before the failure run out and hide the bullet
  EXPECT_FALSE(Node("Bullet")->activeSelf());

  // gos still holds three targets, yet nothing throws: a bullet with no effects ends the call
  // before any pairing. No shock runs, so nothing hides the bullet later either.
  sandbox_->bullet = Ref("Target0");  // shows, but holds no effects
  Node("Target0")->SetActive(false);
  sandbox_->ElectricShockTarget({});
  EXPECT_TRUE(Node("Target0")->activeSelf());
  Frames(70);
  EXPECT_TRUE(Node("Target0")->activeSelf());
}

// The shock plays on a copy added as the second child of "VFX", while the first child stays behind
// as a hidden template.
TEST_F(NewBehaviourScriptTest, TheOneTargetShockFollowsForAFractionOfASecondThenItsInstanceGoes) {
  engine::Transform* vfx = Node("Bullet/VFX")->transform();
  sandbox_->gos = {Ref("Target1")};
  sandbox_->ElectricShockOneTarget({});
  ASSERT_EQ(vfx->childCount(), 2);
  GameObject* instance = vfx->GetChild(1)->gameObject();
  EXPECT_TRUE(instance->activeSelf());
  EXPECT_FALSE(vfx->GetChild(0)->gameObject()->activeSelf());  // the original stays hidden
  // A handle is used because the instance is destroyed during the test: it turns false then, where
  // a raw pointer would dangle.
  const auto effect = engine::Handle<engine::VisualEffect>::From(instance->GetComponent<engine::VisualEffect>());
  ASSERT_TRUE(effect);
  ExpectNear(effect->GetVector3("EndPoint"), {0, 2, 10});

  Node("Target1")->transform()->set_position({0, 0, 20});
  Frames(2);
  ExpectNear(effect->GetVector3("EndPoint"), {0, 2, 20});
  // Twenty frames since the call are 0.33 s, so following has stopped but the instance still
  // exists until 0.4 s.
  Frames(18);  // past 0.3 s: no longer followed
  Node("Target1")->transform()->set_position({0, 0, 30});
  Frames(1);
  ASSERT_TRUE(effect);
  ExpectNear(effect->GetVector3("EndPoint"), {0, 2, 20});
  // This reaches 31 frames, about 0.52 s.
  Frames(10);  // past 0.4 s: the instance is gone
  EXPECT_FALSE(effect);
  EXPECT_EQ(vfx->childCount(), 1);
}

TEST_F(NewBehaviourScriptTest, TheOneTargetShockWithoutVfxOnlyShowsTheBullet) {
  sandbox_->bullet = Ref("Target0");
  Node("Target0")->SetActive(false);
  sandbox_->gos = {Ref("Target1")};
  sandbox_->ElectricShockOneTarget({});
  EXPECT_TRUE(Node("Target0")->activeSelf());
  // The one child is the node's own; no effect instance was added under it.
  EXPECT_EQ(Node("Target0")->transform()->childCount(), 1);
}

}  // namespace
