// Projectiles on packed bundles: every flight keyword from a table of cases, the timer flights,
// hit reports with the owner left out, and the faults: effects that never end, bad input, and
// scripts deleting entities from inside a report.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "battle/FightManager.h"
#include "battle/TriggerEvent.h"
#include "combatants/FightMember.h"
#include "engine/assets/animation_curve.h"
#include "engine/core/game_object.h"
#include "engine/physics/colliders.h"
#include "engine/physics/rigidbody.h"
#include "host/RefObject.h"
#include "engine/core/script_error.h"
#include "engine/lua/lua_state.h"
#include "engine/render/camera.h"
#include "host/EventManager.h"
#include "host/EventNames.h"
#include "host/GameLoop.h"
#include "engine/core/frame_driver.h"
#include "host/PathHelper.h"
#include "presentation/CameraCtrl.h"
#include "projectiles/FightBullet.h"
#include "resources/ABResources.h"
#include "tests/support/game_world.h"
#include "tests/support/temp_folder.h"

namespace {

using engine::Vector3;

class ProjectileTest : public testsupport::WorldTest {
protected:
  void SetUp() override {
    WorldTest::SetUp();
    const char* data = std::getenv("GAME_TEST_DATA");
    ASSERT_NE(data, nullptr);
    persistent_ = testsupport::MakeTestFolder("projectiles");
    const std::string bundles = std::string(data) + "/bundles";
    PathHelper::SetFolders(bundles, bundles, persistent_.string());
    ABResources::GetInstance()->Init();
    engine::GameObject* eye = engine::GameObject::Create("Camera");
    eye->set_tag("MainCamera");
    eye->AddComponent<engine::Camera>();
    engine::GameObject* rigRoot = engine::GameObject::Create("CameraRoot");
    auto* rig = rigRoot->AddComponent<CameraCtrl>();
    fm = FightManager::GetInstance();
    fm->MainCamera = engine::Handle<engine::GameObject>::From(rigRoot);
    fm->cameraCtrl = engine::Handle<CameraCtrl>::From(rig);
    lua = std::make_unique<engine::lua::LuaState>();
    lua->OpenLibs();
    lua->DoString<void>(R"(
      calls = {}
      function record(name) return function(...) calls[#calls + 1] = name .. ":" .. table.concat({...}, ",") end end
    )");
    for (std::string_view name : {EventNames::CALLBACK_BULLET_MEMBER_COLLISION, EventNames::CALLBACK_BULLET_OUTRANGE,
                                  EventNames::CALLBACK_BULLET_GROUND_OR_WALL_COLLISION,
                                  EventNames::CALLBACK_BULLET_OBSTACLE_COLLISION,
                                  EventNames::CALLBACK_BULLET_MEMBER_COLLISION_EXIT}) {
      const std::string fn = "cb_" + std::string(name);
      lua->DoString<void>(fn + " = record('" + std::string(name.substr(std::string_view("callback_").size())) + "')");
      EventManager::GetInstance()->AddLuaFunc(name, lua->GetFunction(fn));
    }
  }
  void TearDown() override {
    WorldTest::TearDown();
    EventManager::ResetForTests();
    lua.reset();
    std::error_code ec;
    std::filesystem::remove_all(persistent_, ec);
  }
  std::string TakeCalls() {
    std::string out = lua->DoString<std::string>("return table.concat(calls, ';')");
    lua->DoString<void>("calls = {}");
    return out;
  }

  std::filesystem::path persistent_;
  FightManager* fm = nullptr;
  std::unique_ptr<engine::lua::LuaState> lua;
};

// Fixed frames of 1/60 s, each with the host's update hook fired as the host's loop does.
void Frames(int n) {
  for (int i = 0; i < n; ++i) {
    engine::FrameDriver::Step(testsupport::kFrame);
    GameLoop::onUpdate.Fire();
  }
}

void ExpectNear(const Vector3& got, const Vector3& want, float tol, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

TEST_F(ProjectileTest, EveryKeywordFliesAsItsMathsSays) {
  struct Case {
    const char* keyword;
    Vector3 target;
    int speed;
    int frames;
    Vector3 want;
    float tol;
  };
  // Fixed frames of 1/60 s from the origin, facing +z.
  const Case cases[] = {
      {"line", {0, 0, 5}, 6, 60, {0, 0, 6}, 1e-3f},
      {"line", {0, 0, 0}, 6, 30, {0, 0, 3}, 1e-3f},  // no start action, still flies
      {"line_1", {1, 0, 0}, 6, 60, {6, 0, 0}, 1e-3f},
      {"line_2", {0, 0, -5}, 6, 60, {0, 0, -6}, 1e-3f},
      {"wake", {3, 0, 4}, 5, 60, {3, 0, 4}, 1e-3f},
      {"fireball", {3, 0, 4}, 10, 30, {3, 0, 4}, 1e-3f},
      {"bound", {1, 0, 0}, 6, 60, {0, 0, 6}, 1e-3f},
      {"verticalLine", {0, 0, 1}, 6, 60, {0, -6, 0}, 1e-3f},
      {"newLine2", {0, 0, 1}, 6, 60, {0, 0, 6}, 1e-3f},
      {"forwardLine", {0, 0, 1}, 6, 60, {0, 0, 6}, 1e-3f},
      {"horizontal", {0, 0, 1}, 6, 60, {0, 0, 0}, 0},
      {"ray", {0, 0, 1}, 6, 60, {0, 0, 0}, 0},
      {"none", {0, 0, 1}, 6, 60, {0, 0, 0}, 0},
      {"anything", {0, 0, 1}, 6, 60, {0, 0, 6}, 1e-3f},
      // T = 20 / 10 × 0.5 = 1 s: 10 units on, y = 9.8 × (60 − 30.5) / 60 after the discrete steps.
      {"parabolic", {0, 0, 20}, 10, 60, {0, 9.8f * 29.5f / 60.0f, 10}, 1e-2f},
      // Half way (ctime 0.5) on the curve: the bend lifts by curveY(0.5) × |target| × 0.1 = 1.
      {"curve", {0, 0, 10}, 10, 30, {0, 1, 5}, 2e-2f},
      // The random curve is the same flight held at y 0, bent sideways by a random 2 or 3 times
      // the curve's x bend, which the test curve does not have.
      {"randomCurve", {0, 0, 10}, 10, 30, {0, 0, 5}, 2e-2f},
  };
  int nextId = 1;
  for (const Case& c : cases) {
    auto b = fm->CreateFightBullet(nextId++, "Shots/Bolt", 0, c.speed, "none", 0, 0, 0, 0, 0, 0);
    b->Move(c.keyword, c.target.x, c.target.y, c.target.z);
    Frames(c.frames);
    ExpectNear(b->GetPosition(), c.want, c.tol + 1e-5f, c.keyword);
    fm->DelFightBullet(b->id);
  }
}

TEST_F(ProjectileTest, ArcLaunchPitchAndCurveEnd) {
  auto arc = fm->CreateFightBullet(1, "Shots/Bolt", 0, 10, "none", 0, 0, 0, 0, 0, 0);
  arc->Move("parabolic", 0, 0, 20);
  EXPECT_NEAR(arc->verticalSpeed, 9.8f, 1e-4f);
  EXPECT_NEAR(arc->angle, std::atan(0.98f) * 57.29578f, 1e-3f);
  EXPECT_NEAR(arc->GetEuler().x, 360.0f - arc->angle, 1e-2f);

  auto c = fm->CreateFightBullet(2, "Shots/Bolt", 0, 10, "none", 0, 0, 0, 0, 0, 0);
  c->Move("curve", 0, 0, 10);
  EXPECT_FALSE(c->canTrigger);
  Frames(62);
  EXPECT_FALSE(c->IsAvtive()) << "hidden once ctime reaches 1";
  ExpectNear(c->GetPosition(), {0, 0, 10}, 1e-3f, "ends on the target");
}

TEST_F(ProjectileTest, MoveLineFliesItsDistanceAndReportsOnce) {
  auto b = fm->CreateFightBullet(3, "Shots/Bolt", 0, 1, "none", 0, 0, 0, 0, 0, 0);
  b->MoveLine(5, 10, Vector3(0.0f));
  Frames(60);
  ExpectNear(b->GetPosition(), {0, 0, 5}, 1e-3f, "half way after 1 s");
  Frames(70);
  ExpectNear(b->GetPosition(), {0, 0, 10}, 1e-4f, "stops at the end");
  EXPECT_EQ(TakeCalls(), "bullet_outrange:3");
}

TEST_F(ProjectileTest, MoveTargetStepsWholeUnitsPerFrame) {
  engine::GameObject* goal = engine::GameObject::Create("Goal");
  goal->transform()->set_position(Vector3(0, 0, 50));
  for (auto [speed, want] : {std::pair{99, 0.0f}, {100, 1.0f}, {250, 2.0f}}) {
    auto b = fm->CreateFightBullet(4, "Shots/Bolt", 0, speed, "none", 0, 0, 0, 0, 0, 0);
    b->MoveToTarget(goal, 0, 0, 0);
    Frames(1);
    EXPECT_NEAR(b->GetPosition().z, want, 1e-5f) << speed;
    fm->DelFightBullet(4);
  }
}

// The flights that take their firer: "follow" sits on it every frame, "newLine" leaves from its
// "Bullet" node along its facing.
TEST_F(ProjectileTest, FlightsThatTakeTheirFirer) {
  auto firer = fm->CreateFightMember(1, "Shots/Knight", 2, 0, 3, 0, 90, 0);  // facing +x
  auto follow = fm->CreateFightBullet(5, "Shots/Bolt", 1, 6, "none", 0, 0, 0, 0, 0, 0);
  follow->Move("follow", 0, 0, 1);
  Frames(30);
  ExpectNear(follow->GetPosition(), {2, 0, 3}, 1e-4f, "follow sits on the firer");
  firer->SetPosition(4, 0, 3);
  Frames(1);
  ExpectNear(follow->GetPosition(), {4, 0, 3}, 1e-4f, "and goes where it goes");
  fm->DelFightBullet(5);

  // The muzzle is at (0, 1, 1) in the model: (5, 1, 3) for a firer at (4, 0, 3) facing +x; then
  // 6 units per second along +x for one second.
  auto line = fm->CreateFightBullet(6, "Shots/Bolt", 1, 6, "none", 0, 0, 0, 0, 0, 0);
  line->Move("newLine", 0, 0, 1);
  ExpectNear(line->GetPosition(), {5, 1, 3}, 1e-4f, "newLine leaves from the firer's Bullet node");
  Frames(60);
  ExpectNear(line->GetPosition(), {11, 1, 3}, 1e-3f, "along the firer's facing");
}

// "random_move" wanders from point to point of the map's "NPC" area; with a flat side curve it
// glides straight, so it never leaves the area it started in.
TEST_F(ProjectileTest, TheWanderStaysInsideTheMapsArea) {
  engine::GameObject* map = engine::GameObject::Create("Map");
  engine::GameObject* area = engine::GameObject::Create("M1");
  area->transform()->SetParent(map->transform(), false);
  engine::GameObject* npc = engine::GameObject::Create("NPC");
  npc->transform()->SetParent(area->transform(), false);
  npc->transform()->set_position(Vector3(20, 0, 0));
  npc->AddComponent<engine::BoxCollider>()->set_size(Vector3(10, 1, 10));

  auto b = fm->CreateFightBullet(4, "Shots/Bolt", 0, 6, "none", 0, 0, 0, 0, 0, 0);
  b->SetPosition(20, 0, 0);
  b->SetSceneFullName("M1");
  auto flat = std::make_shared<engine::AnimationCurve>(std::vector<engine::Keyframe>{{0, 0, 0, 0}, {1, 0, 0, 0}});
  b->GetBullet()->AddComponent<RefObject>()->objects.push_back(engine::Handle<engine::Object>(flat));
  b->Move("random_move", 0, 0, 1);
  // The keyword's line step runs after the glide in every frame, and a glide starts where the last
  // one and its line step left the model: the projectile may stand two line steps (speed 6 x the
  // frame's delta) past the area, never further.
  const float slack = 2.0f * 6.0f * testsupport::kFrame + 1e-3f;
  bool moved = false;
  for (int i = 0; i < 300; ++i) {
    Frames(1);
    const Vector3 p = b->GetPosition();
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << "frame " << i;
    EXPECT_LE(std::fabs(p.x - 20.0f), 5.0f + slack) << "frame " << i;
    EXPECT_LE(std::fabs(p.z), 5.0f + slack) << "frame " << i;
    moved = moved || engine::math::Magnitude(p - Vector3(20, 0, 0)) > 0.5f;
  }
  EXPECT_TRUE(moved) << "it wanders";
}

// Walls and ground are reported at every entry (no throttle by default), obstacles at most once a
// second through their relay's id, and every collider left with its tag.
TEST_F(ProjectileTest, WallsObstaclesAndExitsAreReportedWithTheirThrottles) {
  auto block = [](const char* tag, float z, std::int32_t relayId) {
    engine::GameObject* go = engine::GameObject::Create(tag);
    go->set_tag(tag);
    go->transform()->set_position(Vector3(0, 0, z));
    go->AddComponent<engine::BoxCollider>()->set_size(Vector3(2, 2, 0.2f));
    if (relayId != 0) go->AddComponent<TriggerEvent>()->id = relayId;
  };
  block("Wall", 2, 0);
  block("Ground", 3, 0);
  block("Obstacle", 5, 7);
  block("Obstacle", 6, 8);  // 1/6 s later: inside the obstacle throttle
  // The throttle's last time starts at 0: let the first second of game time go by.
  Frames(65);
  auto b = fm->CreateFightBullet(9, "Shots/Bolt", 0, 6, "none", 0, 0, 0, 0, 0, 0);
  b->Move("line", 0, 0, 10);
  Frames(90);
  EXPECT_EQ(TakeCalls(),
            "bullet_ground_or_wall_collision:9,Wall;bullet_member_collision_Exit:9,Wall;"
            "bullet_ground_or_wall_collision:9,Ground;bullet_member_collision_Exit:9,Ground;"
            "bullet_obstacle_collision:9,7;bullet_member_collision_Exit:9,Obstacle;"
            "bullet_member_collision_Exit:9,Obstacle");
}

TEST_F(ProjectileTest, AHitReachesTheScriptsOnceAndNeverTheFirer) {
  auto firer = fm->CreateFightMember(1, "Shots/Knight", 0, 0, 0, 0, 0, 0);
  auto foe = fm->CreateFightMember(2, "Shots/Knight", 0, 0, 4, 0, 0, 0);
  // Made at the firer's muzzle, inside the firer's collider: the firer is the owner from creation.
  auto b = fm->CreateFightBullet(9, "Shots/Bolt", 1, 6, "Bullet", 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(b->MemberId, 1);
  ExpectNear(b->GetPosition(), {0, 1, 1}, 1e-5f, "at the muzzle");
  b->Move("line", 0, 1, 10);
  Frames(40);
  // The stay throttle (1 s) holds back a second report while it passes through; leaving the body
  // is reported with its tag.
  EXPECT_EQ(TakeCalls(), "bullet_member_collision:9,2;bullet_member_collision_Exit:9,Player");
}

TEST_F(ProjectileTest, AScriptDeletingEntitiesFromAReportIsSafe) {
  auto foe = fm->CreateFightMember(2, "Shots/Knight", 0, 0, 2, 0, 0, 0);
  auto b = fm->CreateFightBullet(9, "Shots/Bolt", 0, 6, "none", 0, 0, 0, 0, 0, 0);
  b.reset();  // only the director holds it now
  lua->SetGlobal("del", std::function<void(int, int)>([this](int bullet, int member) {
    fm->DelFightBullet(bullet);
    fm->DelFightMember(member);
  }));
  lua->DoString<void>(R"(
    function hitcb(bullet, member) calls[#calls + 1] = "hit:" .. bullet .. "," .. member; del(bullet, member) end)");
  EventManager::GetInstance()->AddLuaFunc(EventNames::CALLBACK_BULLET_MEMBER_COLLISION, lua->GetFunction("hitcb"));
  fm->GetFightBullet(9)->Move("curve", 0, 0, 2);
  Frames(110);  // ctime grows by 0.01 a frame
  EXPECT_EQ(TakeCalls(), "hit:9,2");
  EXPECT_EQ(fm->GetFightBullet(9), nullptr);
  EXPECT_EQ(fm->GetFightMember(2), nullptr);
}

TEST_F(ProjectileTest, AnEffectThatNeverEndsHoldsTheStepOnlyForItsTime) {
  auto b = fm->CreateFightBullet(5, "Shots/Bolt", 0, 1, "none", 0, 0, 0, 0, 0, 0);
  b->SetPosition(1001, 0, 0);
  b->SetPosition(Vector3(0.0f));  // start point at the origin, the model beyond range below
  b->GetBullet()->transform()->set_position(Vector3(1001, 0, 0));
  ASSERT_NE(b->AddEffect("Shots/Bolt", 0.5f, "loop"), nullptr);
  b->PlayAllEffect();
  Frames(20);
  EXPECT_EQ(TakeCalls(), "") << "held while the head plays";
  Frames(20);
  EXPECT_EQ(b->effectQueue.size(), 0u);
  EXPECT_NE(TakeCalls(), "") << "out of range reported once the head's time ran out";
  EXPECT_FALSE(b->isPlayEffect);
}

TEST_F(ProjectileTest, BadInputAndEdgeFlightsNeverPutNaNInATransform) {
  auto b = fm->CreateFightBullet(6, "Shots/Bolt", 0, 0, "none", 0, 0, 0, 0, 0, 0);
  EXPECT_THROW(b->Move("line", NAN, 0, 0), engine::ScriptError);
  EXPECT_THROW(b->SetPosition(INFINITY, 0, 0), engine::ScriptError);
  EXPECT_THROW(fm->CreateFightBullet(7, "Shots/Bolt", 0, 1, "none", NAN, 0, 0, 0, 0, 0), engine::ScriptError);
  EXPECT_EQ(fm->GetFightBullet(7), nullptr);
  // Speed 0: the arc launches level, the curve never advances; a target at the start point.
  for (const char* keyword : {"parabolic", "curve", "randomCurve", "line_2"}) {
    b->SetPosition(0, 0, 0);
    b->Move(keyword, 0, 0, 5);
    Frames(5);
    const Vector3 p = b->GetPosition();
    const Vector3 e = b->GetEuler();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << keyword;
    EXPECT_TRUE(std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.z)) << keyword;
  }
  // A traced or followed combatant that is gone: nothing moves, nothing fails.
  b->SetEnemyId(42);
  b->SetCanTrace(true);
  b->SetMemberId(42);
  b->Move("follow", 1, 1, 1);
  Frames(2);
  // An unknown model: filed, inert.
  auto none = fm->CreateFightBullet(8, "Shots/Nothing", 0, 1, "none", 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(none->GetBullet(), nullptr);
  EXPECT_FALSE(none->IsStepAttached());
}

// The "Bullet" child ends its set-up as an enabled trigger in the physics world, driven by a
// simulated rigid body without gravity that stays where the flight puts it.
TEST_F(ProjectileTest, TheBulletChildIsATriggerBodyInTheWorld) {
  auto b = fm->CreateFightBullet(1, "Shots/Bolt", 0, 1, "none", 0, 0, 0, 0, 0, 0);
  b->SetPosition(3, 4, 5);
  engine::GameObject* child = b->GetBullet()->transform()->Find("Bullet")->gameObject();
  auto* collider = child->GetComponent<engine::BoxCollider>();
  auto* body = child->GetComponent<engine::Rigidbody>();
  ASSERT_NE(collider, nullptr);
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(collider->enabled());
  EXPECT_TRUE(collider->isTrigger());
  EXPECT_TRUE(collider->inWorld());
  EXPECT_FALSE(body->useGravity());
  EXPECT_TRUE(body->isSimulated());
  Frames(10);
  ExpectNear(child->transform()->position(), Vector3(3, 4, 5), 1e-5f, "after 10 frames");
  ExpectNear(collider->bounds().center, Vector3(3, 4, 5), 1e-4f, "its box");

  // A body the template brings keeps neither its gravity nor its rotation freeze.
  auto heavy = fm->CreateFightBullet(2, "Shots/HeavyBolt", 0, 1, "none", 0, 0, 0, 0, 0, 0);
  auto* own = heavy->GetBullet()->transform()->Find("Bullet")->gameObject()->GetComponent<engine::Rigidbody>();
  ASSERT_NE(own, nullptr);
  EXPECT_FALSE(own->useGravity());
  EXPECT_FALSE(own->freezeRotation());
}

TEST_F(ProjectileTest, DisposeHidesKeepsAndReleaseEmptiesTheRegistry) {
  auto b = fm->CreateFightBullet(1, "Shots/Bolt", 0, 1, "none", 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(b->GetBullet()->name(), "Bolt(1)");
  b->SetActive(true);
  EXPECT_TRUE(b->IsStepAttached());
  fm->DelFightBullet(1);
  EXPECT_FALSE(b->IsStepAttached());
  EXPECT_NE(b->GetBullet(), nullptr);
  EXPECT_FALSE(b->IsAvtive());
  fm->CreateFightBullet(2, "Shots/Bolt", 0, 1, "none", 0, 0, 0, 0, 0, 0);
  fm->Release();
  EXPECT_TRUE(fm->BulletDict.empty());
}

}  // namespace
