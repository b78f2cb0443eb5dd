// Flight patterns on packed bundles: a trajectory table with a fixed frame delta, the timer
// keys shared between patterns and flights, the homing patterns' ends, and the defined results
// for zero durations, speeds and lengths and for targets deleted mid-pattern.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/animation_curve.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "host/RefObject.h"
#include "projectiles/FlightKeys.h"
#include "tests/projectiles/patterns_fixture.h"

namespace {

using patterntest::ExpectNear;
using patterntest::Finite;
using patterntest::Frames;
using patterntest::PatternTest;
using engine::Vector3;

std::shared_ptr<engine::AnimationCurve> Line01() {
  return std::make_shared<engine::AnimationCurve>(std::vector<engine::Keyframe>{{0, 0, 1, 1}, {1, 1, 1, 1}});
}

// Gives the model its own flight curve: x rises linearly 0 to 1, y holds at 2. The model's list
// refers to assets without owning them: the curves live as long as the test program.
void GiveOwnCurve(FightBullet& b) {
  static std::vector<std::shared_ptr<engine::AnimationCurve>> assets;
  auto own = assets.emplace_back(std::make_shared<engine::AnimationCurve>());
  own->curveX = Line01();
  own->curveY = std::make_shared<engine::AnimationCurve>(std::vector<engine::Keyframe>{{0, 2, 0, 0}, {1, 2, 0, 0}});
  b.GetBullet()->AddComponent<RefObject>()->objects.push_back(engine::Handle<engine::Object>(own));
}

class PatternsTest : public PatternTest {};

TEST_F(PatternsTest, EveryPatternFollowsItsMathsFrameByFrame) {
  struct Case {
    const char* name;
    std::function<void(PatternsTest&, FightBullet&)> start;
    int frames;
    Vector3 want;
    float tol;
  };
  // Frames of 1/60 s from the origin facing +z; a pattern's first tick is in the first frame.
  const Case cases[] = {
      {"MoveLine1 first tick at the start", [](auto&, FightBullet& b) { b.MoveLine1(0, 0, 6, 1); }, 1, {0, 0, 0}, 1e-5f},
      {"MoveLine1 half way", [](auto&, FightBullet& b) { b.MoveLine1(0, 0, 6, 1); }, 31, {0, 0, 3}, 1e-3f},
      // The last placement uses the last progress not above 1: on the target or a frame short.
      {"MoveLine1 end", [](auto&, FightBullet& b) { b.MoveLine1(0, 0, 6, 1); }, 80, {0, 0, 5.95f}, 0.051f},
      {"MovePingpong out", [](auto&, FightBullet& b) { GiveOwnCurve(b); b.MovePingpong(0, 0, 4, 2); }, 60, {0, 0, 4}, 1e-3f},
      {"MovePingpong back", [](auto&, FightBullet& b) { GiveOwnCurve(b); b.MovePingpong(0, 0, 4, 2); }, 120, {0, 0, 0}, 1e-3f},
      // 0.1 a tick (not a second), from the second frame (the start is taken in the first).
      {"BulletAcceleration per tick", [](auto&, FightBullet& b) { b.BulletAcceleration(0.1f, 0, 0, 0, 10, 1); }, 11, {0, 0, 1}, 1e-4f},
      {"BulletAcceleration stops at the target", [](auto&, FightBullet& b) { b.BulletAcceleration(0.5f, 0, 0, 0, 2, 1); }, 20, {0, 0, 2}, 1e-5f},
      // Speed grows by 0.6 × dt a tick: 30 ticks cover 0.01 × (0 + 1 + ... + 29) = 4.35.
      {"BulletAcceleration accelerates", [](auto&, FightBullet& b) { b.BulletAcceleration(0, 0.6f, 0, 0, 100, 2); }, 31, {0, 0, 4.35f}, 1e-3f},
      {"TryBoundMove reaches its end", [](auto&, FightBullet& b) { b.TryBoundMove(0, 0, 0, 0, 0, 2, 6); }, 20, {0, 0, 2}, 1e-4f},
      {"TryBoundMove runs on past it", [](auto&, FightBullet& b) { b.TryBoundMove(0, 0, 0, 0, 0, 2, 6); }, 60, {0, 0, 6}, 1e-3f},
      {"TryBoundMove from its own start", [](auto&, FightBullet& b) { b.TryBoundMove(1, 0, 0, 1, 0, 3, 3); }, 30, {1, 0, 1.5f}, 1e-3f},
      // Sideways by curveX(t / length) along the look rotation's right axis.
      {"MoveSCurve half way", [](auto&, FightBullet& b) { GiveOwnCurve(b); b.MoveSCurve(0, 0, 10, 6, 6); }, 30, {0.5f, 0, 3}, 1e-3f},
      {"MoveSCurve beyond its length", [](auto&, FightBullet& b) { GiveOwnCurve(b); b.MoveSCurve(0, 0, 10, 6, 6); }, 90, {1, 0, 9}, 1e-3f},
      // The start is taken one frame late; then 30 ticks: half way, lifted by curveY = 2.
      {"ButtleCurve lifts by its curve", [](auto&, FightBullet& b) { GiveOwnCurve(b); b.ButtleCurve(0, 0, 6, 1); }, 31, {0, 2, 3}, 1e-3f},
      // Turn rate × dt clamps to 1: the first tick faces the target, then 6 units a second.
      {"ButtleMove homes", [](PatternsTest& t, FightBullet& b) { t.Foe(50, {10, 0, 0}); b.ButtleMove(50, 6, 60); }, 60, {6, 0, 0}, 1e-3f},
      // ctime grows by dt × speed(10) × 0.1; half way the shared curve lifts by curveY(0.5) ×
      // |target − start| × 0.1 = 1.
      {"MoveCurve half way", [](PatternsTest& t, FightBullet& b) { t.Foe(50, {0, 0, 10}); b.MoveCurve(50, 0); }, 30, {0, 1, 5}, 2e-2f},
      {"MoveCurve bent sideways", [](PatternsTest& t, FightBullet& b) { t.Foe(50, {0, 0, 10}); b.MoveCurve(50, 90); }, 30, {0, 0, 5}, 2e-2f},
      // Far from the origin before any Move: the bend still scales with the distance from the
      // start point to the target (1), not from the origin to the start point (2).
      {"MoveCurve away from the origin",
       [](PatternsTest& t, FightBullet& b) {
         b.SetPosition(20, 0, 0);
         t.Foe(50, {20, 0, 10});
         b.MoveCurve(50, 0);
       },
       30, {20, 1, 5}, 2e-2f},
  };
  for (const Case& c : cases) {
    auto b = Caster(7);
    c.start(*this, *b);
    Frames(c.frames);
    ExpectNear(b->GetPosition(), c.want, c.tol + 1e-5f, c.name);
    fm->DelFightBullet(7);
    fm->DelFightMember(50);
  }
}

TEST_F(PatternsTest, ZeroValuesAndLostTargetsGiveDefinedResults) {
  struct Case {
    const char* name;
    std::function<void(PatternsTest&, FightBullet&)> start;
    int frames;
    Vector3 want;
    bool ended;  // no timer left
  };
  const Case cases[] = {
      {"MoveLine1 without time goes straight to the target", [](auto&, FightBullet& b) { b.MoveLine1(0, 0, 6, 0); }, 3, {0, 0, 6}, true},
      {"MovePingpong without time is back at once", [](auto&, FightBullet& b) { GiveOwnCurve(b); b.MovePingpong(0, 0, 6, 0); }, 3, {0, 0, 0}, true},
      {"BulletAcceleration without time steps once", [](auto&, FightBullet& b) { b.BulletAcceleration(0.1f, 0, 0, 0, 6, 0); }, 4, {0, 0, 0.1f}, true},
      {"ButtleCurve without time lands at once", [](auto&, FightBullet& b) { GiveOwnCurve(b); b.ButtleCurve(0, 0, 6, 0); }, 4, {0, 2, 6}, true},
      {"MoveSCurve of no length does not start", [](auto&, FightBullet& b) { GiveOwnCurve(b); b.MoveSCurve(0, 0, 6, 6, 0); }, 3, {0, 0, 0}, true},
      {"MoveSCurve at speed 0 holds", [](auto&, FightBullet& b) { GiveOwnCurve(b); b.MoveSCurve(0, 0, 6, 0, 6); }, 3, {0, 0, 0}, false},
      {"MoveSCurve towards its own start point does not start", [](auto&, FightBullet& b) { GiveOwnCurve(b); b.MoveSCurve(0, 0, 0, 6, 6); }, 3, {0, 0, 0}, true},
      {"TryBoundMove at speed 0 holds at its start", [](auto&, FightBullet& b) { b.TryBoundMove(0, 0, 0, 0, 0, 2, 0); }, 3, {0, 0, 0}, false},
      {"TryBoundMove onto its own start", [](auto&, FightBullet& b) { b.TryBoundMove(0, 0, 3, 0, 0, 3, 6); }, 3, {0, 0, 3}, false},
      {"BulletAcceleration onto its start", [](auto&, FightBullet& b) { b.BulletAcceleration(1, 1, 0, 0, 0, 1); }, 3, {0, 0, 0}, false},
      {"ButtleMove at speed 0 turns in place", [](PatternsTest& t, FightBullet& b) { t.Foe(50, {0, 0, 0}); b.ButtleMove(50, 0, 1); }, 3, {0, 0, 0}, false},
      // A target deleted mid-flight: the curve lands on its last known point without a hit,
      // the missile flies straight on.
      {"MoveCurve loses its target",
       [](PatternsTest& t, FightBullet& b) {
         t.Foe(50, {0, 0, 10});
         b.MoveCurve(50, 0);
         Frames(10);
         t.fm->DelFightMember(50);
       },
       60, {0, 0, 10}, true},
      {"ButtleMove loses its target",
       [](PatternsTest& t, FightBullet& b) {
         t.Foe(50, {10, 0, 0});
         b.ButtleMove(50, 6, 60);
         Frames(10);
         t.fm->DelFightMember(50);
       },
       50, {6, 0, 0}, false},
  };
  for (const Case& c : cases) {
    auto b = Caster(7);
    c.start(*this, *b);
    Frames(c.frames);
    const Vector3 p = b->GetPosition();
    ASSERT_TRUE(Finite(p) && Finite(b->GetEuler())) << c.name;
    ExpectNear(p, c.want, 1e-3f, c.name);
    EXPECT_EQ(b->mTimer.Timehelp.empty(), c.ended) << c.name;
    fm->DelFightBullet(7);
    fm->DelFightMember(50);
  }
  EXPECT_EQ(TakeHits(), "") << "a deleted target is never reported";
}

TEST_F(PatternsTest, BadCallsFailOrDoNothing) {
  auto b = Caster(7);
  EXPECT_THROW(b->ButtleMove(99, 6, 1), engine::ScriptError) << "an unknown combatant fails the call";
  EXPECT_THROW(b->MoveLine1(NAN, 0, 0, 1), engine::ScriptError);
  EXPECT_THROW(b->TryBoundMove(0, 0, 0, 0, 0, 1, INFINITY), engine::ScriptError);
  b->MoveCurve(99, 0);  // unknown: nothing starts
  EXPECT_TRUE(b->canTrigger);
  // Without the model's own curve these three do not start.
  b->MovePingpong(0, 0, 5, 1);
  b->MoveSCurve(0, 0, 5, 1, 5);
  b->ButtleCurve(0, 0, 5, 1);
  Frames(30);
  ExpectNear(b->GetPosition(), {0, 0, 0}, 0, "nothing moved");
  EXPECT_TRUE(b->mTimer.Timehelp.empty());
}

TEST_F(PatternsTest, KeysReplaceAndStopAsTheyAreShared) {
  auto b = Caster(7);
  auto foe = Foe(50, {0, 0, 10});
  // Two starts of a pattern in one frame: the second wins.
  b->MoveLine1(0, 0, 6, 1);
  b->MoveLine1(6, 0, 0, 1);
  Frames(31);
  ExpectNear(b->GetPosition(), {3, 0, 0}, 1e-3f, "the second MoveLine1");
  Frames(40);
  // MoveCurve takes the "curve" key of the curve flights: it replaces a running one, and
  // StopMoveCurve ends it.
  b->SetPosition(0, 0, 0);
  b->Move("curve", 0, 0, 10);
  b->MoveCurve(50, 0);
  Frames(1);
  EXPECT_EQ(b->curveTimeId, flightkeys::kCurveKey);
  std::size_t curves = 0;
  for (const auto& t : b->mTimer.Timehelp) curves += t->number == flightkeys::kCurveKey;
  EXPECT_EQ(curves, 1u);
  b->StopMoveCurve();
  Frames(1);
  const Vector3 stopped = b->GetPosition();
  Frames(10);
  ExpectNear(b->GetPosition(), stopped, 0, "stopped");
}

TEST_F(PatternsTest, MoveCurveHitsItsMovingTargetOnceAndHides) {
  auto b = Caster(7);
  auto foe = Foe(50, {0, 0, 10});
  b->MoveCurve(50, 0);
  EXPECT_FALSE(b->canTrigger);
  Frames(30);
  foe->SetPosition(4, 0, 10);  // it homes on where the target is now
  Frames(29);
  EXPECT_EQ(TakeHits(), "");
  EXPECT_TRUE(b->IsAvtive());
  Frames(3);
  EXPECT_EQ(TakeHits(), "50");
  EXPECT_FALSE(b->IsAvtive()) << "hidden once ctime reaches 1";
  ExpectNear(b->GetPosition(), {4, 0, 10}, 0.1f, "on the target");
  Frames(30);
  EXPECT_EQ(TakeHits(), "") << "one hit only";
}

TEST_F(PatternsTest, ButtleCurveWithStopSetRunsOneSecondStageTick) {
  auto b = Caster(7);
  GiveOwnCurve(*b);
  b->SetIsStopCurve(true);
  b->ButtleCurve(0, 0, 6, 1);
  Frames(10);
  ExpectNear(b->GetPosition(), {0, 2, 0.1f}, 1e-4f, "one tick of progress 1/60");
  EXPECT_TRUE(b->mTimer.Timehelp.empty());
}

TEST_F(PatternsTest, ButtleMoveSteersFiveSecondsLevelThenFliesStraight) {
  auto b = Caster(7);
  auto foe = Foe(50, {0, 5, 10});  // above: the pitch is levelled all the same
  engine::LogCapture log;
  b->ButtleMove(50, 2, 2);
  Frames(120);
  EXPECT_NEAR(b->GetBullet()->transform()->forward().y, 0.0f, 1e-4f) << "no pitch";
  Frames(190);
  const Vector3 heading = b->GetBullet()->transform()->forward();
  foe->SetPosition(-20, 0, -20);
  Frames(60);
  ExpectNear(b->GetBullet()->transform()->forward(), heading, 1e-5f, "no more steering after 5 s");
  std::size_t stops = 0;
  for (const auto& m : log.Messages(engine::LogType::Log)) stops += m == "停止旋转";
  EXPECT_EQ(stops, 1u) << "logged once, at 5 s";
}

}  // namespace
