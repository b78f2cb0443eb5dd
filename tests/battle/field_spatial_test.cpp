// Spatial queries with combatants at chosen positions, the wall tests of the tweened moves, and
// the heading, circle and camera helpers.

#include <cmath>
#include <string>
#include <vector>

#include "battle/TriggerEvent.h"
#include "engine/core/input.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/script_error.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "tests/battle/field_fixture.h"
#include "tests/support/game_world.h"

namespace battletest {
namespace {

using engine::Vector3;
using Ids = std::vector<std::int32_t>;

// Stands seven combatants on the axes and measures FightManager's geometry against those known
// places: 1, 2 and 6 along +z, 4 and 5 along -z, 3 on +x and 7 at the origin, with 5 and 6 as
// bosses. Many expected numbers follow from these positions, so moving a combatant changes several
// of them. Queries about combatants go through fm_, while the heading, move and line helpers are
// static and take plain coordinates or an object. The tween test rebuilds the world for its cases
// and works without these combatants.
class Spatial : public FieldTest {
protected:
  void SetUp() override {
    FieldTest::SetUp();
    Member(1, Vector3(0, 0, 5));
    Member(2, Vector3(0, 0, 10));
    Member(3, Vector3(5, 0, 0));
    Member(4, Vector3(0, 0, -5));
    Member(5, Vector3(0, 0, -15), true);
    Member(6, Vector3(0, 0, 25), true);
    Member(7, Vector3(0, 0, 0));
  }
};

// A fan takes in a combatant nearer than the radius and within the half angle of the heading; a
// boss nearer than 20 is in whatever the radius and the angle.
TEST_F(Spatial, FansAndCirclesFollowTheApexRadiusHalfAngleAndBossRules) {
  struct Case {
    const char* what;
    Vector3 start, end;
    float radius, angle;
    Ids expected;
  };
  // In the first case the heading is +z from the origin. Combatant 2 is exactly 10 away and out, 3
  // is exactly 90 degrees aside and in, boss 5 is 15 behind and in, boss 6 is 25 ahead and out. In
  // the last case the apex is z 4 looking along -z, which leaves boss 6 out at 21 and boss 5 in at
  // 19.
  const std::vector<Case> cases = {
      {"radius exclusive, edge angle inclusive, apex in, boss by 20", {0, 0, -1}, {0, 0, 0}, 10, 90, {1, 3, 5, 7}},
      {"narrow and long: the far boss inside the fan is out", {0, 0, -1}, {0, 0, 0}, 30, 10, {1, 2, 5, 7}},
      {"pointing away with radius 1: the near boss is still in", {0, 0, 1}, {0, 0, 0}, 1, 1, {5, 7}},
      {"the apex is the end point, not the start", {0, 0, 20}, {0, 0, 4}, 2, 180, {1, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fm_->GetFanArearMember(c.start.x, c.start.y, c.start.z, c.end.x, c.end.y, c.end.z, c.radius, c.angle),
              c.expected);
  }
  // The circle keeps the boss rule: 5 is 15 away, beyond the radius of 6, and still in; around z
  // 30 boss 6 is 5 away and in with a radius of 1.
  EXPECT_EQ(fm_->GetFanArearMemberToCircular(0, 0, 0, 6), (Ids{1, 3, 4, 5, 7}));
  EXPECT_EQ(fm_->GetFanArearMemberToCircular(0, 0, 30, 1), (Ids{6}));

  // The combatant's own fan: apex 1 + offset ahead of it, so it is behind its own apex.
  EXPECT_EQ(fm_->GetFanArearMember(7, 10, 30, 0), (Ids{1, 2, 5}));
  // Moving the apex from z 1 to z 6 puts combatant 1, at z 5, behind it and combatant 2 at 4
  // ahead.
  EXPECT_EQ(fm_->GetFanArearMember(7, 10, 30, 5), (Ids{2, 6})) << "apex at z 6: the bosses 21 and 19 away";
  EXPECT_THROW(fm_->GetFanArearMember(99, 10, 30, 0), engine::ScriptError);

  // One list for both queries: the second call refills what the first answered.
  std::vector<std::int32_t>& fan = fm_->GetFanArearMember(0, 0, -1, 0, 0, 0, 10, 90);
  // A caller that needs both answers has to copy the first before it asks again.
  std::vector<std::int32_t>& circle = fm_->GetFanArearMemberToCircular(0, 0, 30, 1);
  EXPECT_EQ(&fan, &circle);
  EXPECT_EQ(fan, (Ids{6}));
}

TEST_F(Spatial, LineOfSightDistancesAndTheSphereOverlap) {
  Box(Vector3(0, 0.5f, 2.5f), Vector3(2, 2, 1), "Obstacle", "Obstacle");
  // This box stands between 7 and 3 at x 2 to 3, but its layer and tag are neither obstacle nor
  // wall, so the sight stays clear.
  Box(Vector3(2.5f, 0.5f, 0), Vector3(1, 2, 2), "Default", "Untagged");
  Box(Vector3(0, 0.5f, -2.5f), Vector3(2, 2, 1), "Wall", "Wall", true);  // a trigger wall counts
  struct Sight {
    int self, other;
    bool clear;
  };
  for (const Sight& s : std::vector<Sight>{{7, 1, false}, {7, 3, true}, {7, 4, false}, {1, 2, true}})
    EXPECT_EQ(fm_->CheckNoObstacleMember(s.self, s.other), s.clear) << s.self << " to " << s.other;
  EXPECT_THROW(fm_->CheckNoObstacleMember(7, 99), engine::ScriptError);

  engine::LogCapture log;
  EXPECT_FLOAT_EQ(fm_->GetClosestFightManager(1, 2, "Root"), 5.0f);
  // An unknown second combatant gives 9999 and an error line here, where CheckNoObstacleMember
  // throws for one.
  EXPECT_EQ(fm_->GetClosestFightManager(1, 99, "Root"), 9999.0f);
  EXPECT_TRUE(log.HasContaining(engine::LogType::Error, "GetClosestFightManager=ERR=:"));
  EXPECT_EQ(fm_->GetClosestFightManager(1, 2, "Head"), 9999.0f) << "no such node";
  // The node is put on combatant 2 alone, 3 up, so the distance from 1 is sqrt(5 * 5 + 3 * 3),
  // about 5.83.
  engine::GameObject* head = engine::GameObject::Create("Head");
  head->transform()->SetParent(fm_->GetFightMember(2)->member.get()->transform(), false);
  head->transform()->set_localPosition(Vector3(0, 3, 0));
  EXPECT_FLOAT_EQ(fm_->GetClosestFightManager(1, 2, "Head"), 5.0f * std::sqrt(1.0f + 9.0f / 25.0f));
  EXPECT_FLOAT_EQ(fm_->GetClosestFightMemberByV3(1, 0, 0, 2), 3.0f);
  EXPECT_THROW(fm_->GetClosestFightMemberByV3(99, 0, 0, 0), engine::ScriptError);

  // Colliders tagged as combatants with a relay, in the physics order, once per collider.
  auto relayed = [&](const Vector3& p, const char* tag, int id, bool trigger) {
    engine::GameObject* go = Box(p, Vector3(1, 1, 1), "Default", tag, trigger);
    go->AddComponent<TriggerEvent>()->id = id;
    return go;
  };
  engine::GameObject* twice = relayed(Vector3(0, 0, 40), "Monster", 11, true);
  engine::GameObject* second = engine::GameObject::Create("Second");
  second->transform()->SetParent(twice->transform(), false);
  relayed(Vector3(0.5f, 0, 40), "Player", 12, false);
  relayed(Vector3(-0.5f, 0, 40), "Untagged", 13, false);
  Box(Vector3(0, 0.5f, 40), Vector3(1, 1, 1), "Default", "Monster");  // no relay
  // A second collider on the object of id 11, added after the collider of 12, so the expected
  // answer is 11, 12 and 11 again.
  twice->AddComponent<engine::SphereCollider>();
  EXPECT_EQ(fm_->OverlapMemberInSphere(0, 0, 40, 2), (Ids{11, 12, 11}));
  EXPECT_TRUE(fm_->OverlapMemberInSphere(0, 0, 80, 2).empty());
}

TEST_F(Spatial, HeadingsCirclesAndRandomPointsComeOutAsDefined) {
  auto near = [](const Vector3& a, const Vector3& b) { return engine::math::Distance(a, b) < 1e-4f; };
  // Start and end differ in height alone, so there is no heading on the ground. It falls back to
  // +z, turned by 90 degrees to +x, and 3 units from the end give x 1 + 3 = 4 at the end's height
  // of 2.
  EXPECT_TRUE(near(FightManager::GetDirectionPosition(1, 5, 1, 1, 2, 1, 3, 90), Vector3(4, 2, 1))) << "start equal to end";
  EXPECT_TRUE(near(FightManager::GetDirectionPosition(0, 0, 0, 0, 7, 10, 2, 0), Vector3(0, 7, 12)));
  EXPECT_TRUE(near(FightManager::GetDirectionPosition(0, 0, 0, 0, 0, 10, 2, -90), Vector3(-2, 0, 10)));
  // Measured from the start and at its height, while GetDirectionPosition measures from the end.
  EXPECT_TRUE(near(FightManager::GetDirectionPosition4Start(0, 1, 0, 0, 9, 10, 2, 90), Vector3(2, 1, 0)));
  EXPECT_TRUE(near(FightManager::GetTargetPoint(1, 1, 1, 0, 1, 0, 3), Vector3(1, 4, 1)));
  EXPECT_TRUE(near(FightManager::GetTwoPointEulerAngle(0, 0, 0, 1, 0, 0), Vector3(0, 90, 0)));
  EXPECT_TRUE(near(FightManager::GetTwoPointEulerAngle(0, 0, 0, 0, 0, 0), Vector3(0, 0, 0)));
  // 180 degrees become 3.14 radians, so z is 3 + 10 * sin(3.14), about 3.01593, where pi would
  // give 3; the bound 3.0159 below tells the two apart.
  const Vector3 round = FightManager::GetRoundPosition(1, 2, 3, 10, 180);
  EXPECT_NEAR(round.x, 1 + 10 * std::cos(3.14), 1e-5);
  EXPECT_NEAR(round.z - 3, 10 * std::sin(3.14), 1e-5) << "3.14, not pi";
  EXPECT_GT(round.z, 3.0159f);
  EXPECT_FLOAT_EQ(FightManager::GetDistance(0, 0, 0, 3, 4, 0), 5.0f);

  // Combatant 1 stands at z 5 and the draw has to stay within 2 of it on the ground. The seeds 1
  // to 49 sample the spread, and the small margin takes up float rounding.
  for (int seed = 1; seed < 50; ++seed) {
    engine::Random::InitState(seed);
    const Vector3 p = fm_->GetPlayerAround(1, 2);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_LE(engine::math::Distance(p, Vector3(0, 0, 5)), 2.0f + 1e-5f);
  }
  engine::Random::InitState(9);
  const Vector3 a = FightManager::GetPositionAround(0, 3, 0, 1);
  engine::Random::InitState(9);
  EXPECT_EQ(FightManager::GetPositionAround(0, 3, 0, 1), a) << "the seed fixes the draw";
  EXPECT_THROW(fm_->GetPlayerAround(99, 1), engine::ScriptError);
}

TEST_F(Spatial, TweenedMovesStopAtTheWallsTheirFlagsSelect) {
  struct Case {
    const char* what;
    bool sphere;
    const char* layer;
    bool outWall, outObstacle, hitBack;
    float z;
  };
  // The box's near face is at z 4.5; the target at z 10.
  const std::vector<Case> cases = {
      {"ray, no flag: the wall's surface", false, "Wall", false, false, false, 4.5f},
      {"ray, hit-back: 2 units on along the forward", false, "Wall", false, false, true, 6.5f},
      {"ray, out-wall: no test", false, "Wall", true, false, false, 10},
      {"ray, both flags: no test", false, "Wall", true, true, false, 10},
      {"ray, out-obstacle: walls still stop", false, "BossWall", false, true, false, 4.5f},
      {"ray, out-obstacle: obstacles do not", false, "Obstacle", false, true, false, 10},
      {"ray, no flag: obstacles stop", false, "Obstacle", false, false, false, 4.5f},
      {"sphere, no flag: obstacles stop at the contact point", true, "Obstacle", false, false, false, 4.5f},
      {"sphere, out-wall: no test", true, "Wall", true, false, false, 10},
      {"sphere, out-obstacle: walls stop", true, "Wall", true, true, false, 4.5f},
      {"sphere, out-obstacle: obstacles do not", true, "Obstacle", false, true, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reset drops the box and the mover of the case before, and FieldTest::SetUp is called by
    // name so that no Spatial combatants are placed. The TearDown below pairs with it, and the
    // set-up after the loop leaves a live fixture for the framework's own TearDown.
    testsupport::ResetWorld();
    FieldTest::SetUp();
    Box(Vector3(0, 0, 5), Vector3(4, 4, 1), c.layer);
    engine::GameObject* mover = engine::GameObject::Create("Mover");
    // The goal is z 8 plus the offset of 2. With both flags set the two moves differ: for the ray
    // out-wall wins and nothing is tested, for the sphere out-obstacle wins and walls still stop
    // it.
    const Vector3 target = c.sphere ? FightManager::DoMoveToSphereCast(mover, 0, 0, 8, 0.5f, 0, 7, 2, 0, c.outWall,
                                                                        0.5f, c.outObstacle)
                                    : FightManager::DoMoveToPosition(mover, 0, 0, 8, 0.5f, 0, 7, 2, 0, c.outWall,
                                                                      c.hitBack, c.outObstacle);
    EXPECT_NEAR(target.z, c.z, 1e-3);
    EXPECT_NEAR(target.x, 0, 1e-3);
    EXPECT_EQ(target.y, 0) << "offset y is not used";
    // 40 frames of 1/60 s are about 0.67 s, past the tween's 0.5 s.
    testsupport::Frames(40);
    EXPECT_NEAR(mover->transform()->position().z, c.z, 1e-3) << "the tween got there";
    FieldTest::TearDown();
  }
  testsupport::ResetWorld();
  FieldTest::SetUp();
  EXPECT_EQ(FightManager::DoMoveToPosition(nullptr, 1, 2, 3, 1, 0, 0, 0, 0, false, false, false), Vector3(0.0f));
  EXPECT_EQ(FightManager::DoMoveToSphereCast(nullptr, 1, 2, 3, 1, 0, 0, 0, 0, false, 1, false), Vector3(0.0f));
  engine::GameObject* mover = engine::GameObject::Create("Mover");
  mover->transform()->set_eulerAngles(Vector3(0, 90, 0));
  // With a yaw of 90 the offset 1, 2, 3 adds 3 to x, adds 2 to y and takes 1 from z, so (1, 1, 1)
  // becomes (4, 3, 0).
  EXPECT_NEAR(engine::math::Distance(FightManager::SetDoMoveToPosition(mover, 1, 1, 1, 1, 2, 3), Vector3(4, 3, 0)), 0, 1e-4)
      << "right is -z, forward +x, and offset y counts here";
  // A move whose object is destroyed stops without touching it.
  FightManager::DoMoveToPosition(mover, 0, 0, 50, 1, 0, 0, 0, 0, true, false, false);
  testsupport::Frames(2);
  engine::Destroy(mover);
  EXPECT_NO_FATAL_FAILURE(testsupport::Frames(5));
}

TEST_F(Spatial, LinePointsStopAfterCrossingTheWallAndObjectsTurnAndStep) {
  engine::GameObject* wall = Box(Vector3(4, 0, 0), Vector3(1, 4, 4), "Wall");
  engine::GameObject* walker = engine::GameObject::Create("Walker");
  walker->transform()->set_eulerAngles(Vector3(0, 90, 0));  // facing +x
  const auto points = FightManager::GetLinePosDict(walker, 1);
  // Points come 1 apart at x 1, 2, 3 and 4. The wall's near face is at 3.5, so the fourth is the
  // first past it and ends the list.
  ASSERT_EQ(points.size(), 4u);
  EXPECT_NEAR(points.back().x, 4, 1e-4);
  // Destroyed at once, not at the end of the frame, since the next line casts in the same frame.
  // With nothing to cross, the list stops at 30 points.
  engine::DestroyImmediate(wall);
  EXPECT_EQ(FightManager::GetLinePosDict(walker, 1).size(), 30u);
  Box(Vector3(0, 0, 4), Vector3(4, 4, 1), "Ground");
  walker->transform()->set_eulerAngles(Vector3(0, 0, 0));  // along z: the x of the stop equals p0.x
  EXPECT_EQ(FightManager::GetLinePosDict(walker, 1).size(), 4u);
  EXPECT_THROW(FightManager::GetLinePosDict(nullptr, 1), engine::ScriptError);

  engine::GameObject* effect = engine::GameObject::Create("Effect");
  // The answer is the pitch towards (0, 10, 10): 45 degrees up is -45, read as 315. The object
  // itself ends with a pitch of 90.
  const Vector3 angles = FightManager::SetEffectAngle(effect, 0, 10, 10);
  EXPECT_NEAR(angles.x, 315, 1e-3) << "the pitch before the change";
  EXPECT_NEAR(effect->transform()->eulerAngles().x, 90, 1e-3);

  engine::GameObject* mover = engine::GameObject::Create("Mover");
  // Speed 4 over a frame of 0.5 s makes a step of 2 units towards z 10.
  engine::Time::BeginFrame(0.5f);
  FightManager::GameObjcetMove(mover, 0, 0, 10, 4);
  EXPECT_NEAR(engine::math::Distance(mover->transform()->position(), Vector3(0, 0, 2)), 0, 1e-4);
  EXPECT_THROW(FightManager::GameObjcetMove(nullptr, 0, 0, 10, 4), engine::ScriptError);

  // A zero direction casts backwards.
  const std::int32_t ground = engine::LayerMask::GetMask({"Ground"});
  EXPECT_FALSE(FightManager::SphereCast(0, 0, 0, 0.5f, ground, 0, 0, 0)) << "the box is ahead, the cast goes back";
  EXPECT_TRUE(FightManager::SphereCast(0, 0, 0, 0.5f, ground, 0, 0, 1));
  // Going backwards from z 10, the cast meets the box, whose far face is at z 4.5.
  EXPECT_TRUE(FightManager::SphereCast(0, 0, 10, 0.5f, ground, 0, 0, 0));
  EXPECT_FALSE(FightManager::SphereCast(0, 0, 10, 0.5f, engine::LayerMask::GetMask({"Wall"}), 0, 0, 0));
}

TEST_F(Spatial, CameraHelpersUseTheMainCameraAndThePointer) {
  EXPECT_THROW(FightManager::WorldToCameraPosition(1, 2, 3), engine::ScriptError);
  engine::GameObject* camera = engine::GameObject::Create("Main Camera");
  camera->set_tag("MainCamera");
  camera->AddComponent<engine::Camera>();
  camera->transform()->set_position(Vector3(0, 0, -10));
  const Vector3 back = FightManager::WorldToCameraPosition(1, 2, 3);
  EXPECT_LT(engine::math::Distance(back, Vector3(1, 2, 3)), 1e-3f);

  Box(Vector3(0, 0, 5), Vector3(4, 4, 1), "Ground");
  engine::LogCapture log;
  // The middle of the screen looks straight down the camera's axis, so the ray meets the box's
  // near face at x 0 and y 0.
  engine::Input::SetMousePosition(Vector3(960, 540, 0));
  const Vector3 hit = FightManager::MouseToWorldPosition("Ground");
  EXPECT_NEAR(hit.z, 4.5f, 1e-3);
  EXPECT_TRUE(log.Has(engine::LogType::Log, "click object name is Box_Ground , hit point (0.00, 0.00, 4.50)"));
  // A layer with nothing on it, an unknown layer name and a ray that misses all answer the zero
  // vector.
  EXPECT_EQ(FightManager::MouseToWorldPosition("Wall"), Vector3(0.0f));
  EXPECT_EQ(FightManager::MouseToWorldPosition("NoSuchLayer"), Vector3(0.0f));
  engine::Input::SetMousePosition(Vector3(0, 0, 0));
  EXPECT_EQ(FightManager::MouseToWorldPosition("Ground"), Vector3(0.0f)) << "the corner ray misses the box";

  // Both at the middle of the screen: the plain midpoint; the second unknown: the first.
  EXPECT_EQ(fm_->GetMembersCenter(1, 2), Vector3(0, 0, 7.5f));
  EXPECT_EQ(fm_->GetMembersCenter(1, 99), Vector3(0, 0, 5));
  EXPECT_THROW(fm_->GetMembersCenter(99, 1), engine::ScriptError);
  // Far apart on the screen: the second is pulled in to 300 pixels from the right edge.
  Member(8, Vector3(-5, 0, 0));
  Member(9, Vector3(40, 0, 0));
  const Vector3 pulled = fm_->GetMembersCenter(8, 9);
  auto* cam = engine::Camera::main();
  // The centre is half the sum of both positions, so doubling it and taking off the first, (-5, 0,
  // 0), gives the pulled-in second.
  EXPECT_NEAR(cam->WorldToScreenPoint(pulled * 2.0f - Vector3(-5, 0, 0)).x, engine::Screen::width() - 300, 0.5);
}

}  // namespace
}  // namespace battletest
