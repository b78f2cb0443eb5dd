// Coins and pickups on packed bundles, driven by whole frames (the host's update hook, then the
// tweens): the jump, the delayed homing and its schedule, the release and reuse through the
// director's pool, props stepped by the scripts, and gold collected by the player's layer.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "combatants/FightCoin.h"
#include "combatants/FightProp.h"
#include "combatants/GameGold.h"
#include "engine/animation/animator.h"
#include "engine/core/behaviour.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "engine/core/time.h"
#include "engine/physics/colliders.h"
#include "engine/tween/tween.h"
#include "tests/combatants/combatants_fixture.h"

namespace {

using combatants_test::BattleTest;
using engine::GameObject;
using engine::LogType;
using engine::Vector3;

// Fires the host's update hook from the behaviours' update, as the host does.
class HookDriver : public engine::ScriptBehaviour {
protected:
  // Fired in the behaviours' update, ahead of the frame's tweens. A delay that ends in one frame's
  // tweens therefore gives its first homing step in the next frame, and the frame counts below
  // rely on this.
  void Update() override { GameLoop::onUpdate.Fire(); }
};

class CoinTest : public BattleTest {
protected:
  void SetUp() override {
    BattleTest::SetUp();
    // Coins are stepped from GameLoop::onUpdate. Without this object nothing would fire it and an
    // attached coin would stand still.
    GameObject::Create("Host")->AddComponent<HookDriver>();
    target = GameObject::Create("Player");
  }

  // Moves the one shared target and returns it, so a call made after MoveToTarget shifts the
  // target that a coin is already following.
  GameObject* Target(const Vector3& at) {
    target->transform()->set_position(at);
    return target;
  }

  GameObject* target = nullptr;
};

// Checks each axis on its own and adds the given text, so a failure names both the axis and the
// situation.
void ExpectNear(const Vector3& got, const Vector3& want, const char* what, float tolerance = 1e-3f) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

TEST_F(CoinTest, HomingCoversTheDistanceInFlyTimeAndReleasesBelowOneUnit) {
  struct Case {
    float distance;
    float delta;
    int stepsBefore;  // homing steps after which the coin is still out
  };
  // 6.5 units at 60 fps: 6.5 / 18 a frame, out at 1.08 after 15 steps, released at 0.72;
  // at 30 fps: 6.5 / 9 a frame, out at 1.22 after 7 steps.
  for (const Case c : {Case{6.5f, 1.0f / 60.0f, 15}, Case{6.5f, 1.0f / 30.0f, 7}}) {
    SCOPED_TRACE(c.delta);
    auto coin = fm->CreateFightCoin("Fighters/Coin", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    // The three fives are an offset that the flight must not use; the straight path checked below
    // would bend if it did.
    coin->MoveToTarget(Target(Vector3(0.0f, 0.0f, c.distance)), 5.0f, 5.0f, 5.0f, 0.0f);
    testsupport::Frames(1, c.delta);  // the delay ends in this frame's tweens
    EXPECT_EQ(coin->moveTarget.get(), target);
    // The step is the distance at the end of the delay times the frame time over 0.3 s: 6.5 / 60 /
    // 0.3 = 0.361. Doubling the frame time doubles the step, so the flight time stays the same.
    const float step = c.distance * c.delta / 0.3f;
    EXPECT_NEAR(coin->speed, step, 1e-5f);
    testsupport::Frames(c.stepsBefore, c.delta);
    EXPECT_FALSE(coin->CheckIsFree());
    ExpectNear(coin->GetPosition(), Vector3(0.0f, 0.0f, step * static_cast<float>(c.stepsBefore)),
               "straight at the target, the offset ignored");
    testsupport::Frames(1, c.delta);
    // Release happens inside the step that brings the distance under one unit: it hides the coin,
    // detaches it from the hook and clears its target and life time, as the next checks show.
    EXPECT_TRUE(coin->CheckIsFree()) << "released in the frame its distance drops below 1";
    EXPECT_FALSE(coin->IsAvtive());
    EXPECT_FALSE(coin->IsStepAttached());
    EXPECT_EQ(coin->moveTarget.get(), nullptr);
    EXPECT_EQ(coin->lifeTime, 0.0f);
    EXPECT_GT(c.distance - coin->GetPosition().z, 0.0f) << "released before reaching the target";
    fm->Release();
  }
}

TEST_F(CoinTest, AfterOneSecondOfHomingTheCoinMovesOneUnitAFrame) {
  // Quarter-second frames: the life time is exactly 1 after four steps, past it at the fifth.
  struct Case {
    float firstDistance;
    float zAfterFour;
  };
  for (const Case c : {Case{3.0f, 10.0f}, Case{0.6f, 2.0f}}) {
    SCOPED_TRACE(c.firstDistance);
    auto coin = fm->CreateFightCoin("Fighters/Coin", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    // The speed is fixed from this distance: 3 * 0.25 / 0.3 = 2.5 a frame gives 10 after four
    // steps, and 0.6 gives 0.5 a frame and 2 after four.
    coin->MoveToTarget(Target(Vector3(0.0f, 0.0f, c.firstDistance)), 0.0f, 0.0f, 0.0f, 0.0f);
    testsupport::Frames(1, 0.25f);
    // The move must come before the first step. A target 0.6 away is already inside the release
    // distance of one unit, and the coin would be released at once.
    Target(Vector3(0.0f, 0.0f, 1000.0f));  // speed stays what the first distance gave
    // 0.25 is exact in binary, so four steps add up to exactly 1. A frame time with rounding could
    // move the limit by a step.
    testsupport::Frames(4, 0.25f);
    EXPECT_NEAR(coin->GetPosition().z, c.zAfterFour, 1e-3f);
    // The fifth and sixth steps are one unit each, so 10 becomes 12 and 2 becomes 4: the fast coin
    // slows down and the slow one speeds up.
    testsupport::Frames(2, 0.25f);
    EXPECT_NEAR(coin->GetPosition().z, c.zAfterFour + 2.0f, 1e-3f) << "faster or slower, now 1 a frame";
    EXPECT_EQ(coin->speed, 1.0f);
    fm->Release();
  }
}

TEST_F(CoinTest, TheDelayEndsTheJumpWhereItIsAndHomingStartsThere) {
  auto coin = fm->CreateFightCoin("Fighters/Coin", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  // The jump goes to z = 4 in one second with a height of 2, so z grows by 1 in each
  // quarter-second frame.
  coin->DoJump(0.0f, 0.0f, 4.0f, 1.0f, 2.0f);
  ASSERT_TRUE(coin->sequence);
  coin->MoveToTarget(Target(Vector3(0.0f, 2.0f, 12.0f)), 0.0f, 0.0f, 0.0f, 0.5f);
  testsupport::Frames(1, 0.25f);
  // At a quarter of the time the arc stands at 2 * sin(45 degrees) = 1.41, with z at 1. The delay
  // of 0.5 s is still running, so no target is set yet.
  ExpectNear(coin->GetPosition(), Vector3(0.0f, 2.0f * std::sin(0.25f * 3.14159265f), 1.0f), "a quarter of the arc");
  EXPECT_EQ(coin->moveTarget.get(), nullptr);
  testsupport::Frames(1, 0.25f);
  // In this frame the jump still moves to its midpoint and the delay ends. Completing the jump on
  // the kill would have put the coin at z = 4 instead.
  ExpectNear(coin->GetPosition(), Vector3(0.0f, 2.0f, 2.0f), "the jump's midpoint, its top");
  EXPECT_FALSE(coin->sequence->IsActive()) << "killed without completing";
  testsupport::Frames(1, 0.25f);
  // The distance is measured from the midpoint: 12 - 2 = 10, and 10 * 0.25 / 0.3 = 8.33 brings z
  // to 10.33, with 1.67 left and so no release yet.
  ExpectNear(coin->GetPosition(), Vector3(0.0f, 2.0f, 2.0f + 10.0f * 0.25f / 0.3f), "homing from the midpoint");
  testsupport::Frames(1, 0.25f);
  EXPECT_TRUE(coin->CheckIsFree());
  // The step of 8.33 is longer than the 1.67 left, so it is cut off at the target instead of
  // overshooting.
  ExpectNear(coin->GetPosition(), Vector3(0.0f, 2.0f, 12.0f), "never past the target");
}

TEST_F(CoinTest, ANullTargetClearsTheFlightAndStartsNoDelay) {
  auto coin = fm->CreateFightCoin("Fighters/Coin", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  coin->MoveToTarget(Target(Vector3(0.0f, 0.0f, 20.0f)), 0.0f, 0.0f, 0.0f, 0.0f);
  // The first frame ends the delay and the other two move the coin by 20 / 18 each, so it is
  // stopped in mid-flight at about z = 2.2.
  testsupport::Frames(3);
  const Vector3 stopped = coin->GetPosition();
  EXPECT_GT(stopped.z, 0.0f);
  // Counted just before the call, so the comparison shows that a null target starts no delay tween
  // even with a delay of 0.5 s.
  const int tweens = engine::Tweens::Count();
  coin->MoveToTarget(nullptr, 0.0f, 0.0f, 0.0f, 0.5f);
  EXPECT_EQ(coin->moveTarget.get(), nullptr);
  EXPECT_EQ(engine::Tweens::Count(), tweens);
  testsupport::Frames(60);
  ExpectNear(coin->GetPosition(), stopped, "no longer homing");

  // A later request replaces a pending one, and a null one cancels it.
  coin->MoveToTarget(target, 0.0f, 0.0f, 0.0f, 0.5f);
  coin->MoveToTarget(nullptr, 0.0f, 0.0f, 0.0f, 0.0f);
  // One second outlasts the cancelled delay of 0.5 s, so a delay that was still alive would have
  // set the target by now.
  testsupport::Frames(60);
  EXPECT_EQ(coin->moveTarget.get(), nullptr);
  ExpectNear(coin->GetPosition(), stopped, "the cancelled delay took no target");
}

TEST_F(CoinTest, ThePoolHandsOutTheFirstFreeCoinWithItsIdAndNameAndCountsOn) {
  // Ids come from this counter plus one, so resetting it makes the expected names start at 1.
  fm->cointCount = 0;
  auto first = fm->CreateFightCoin("Fighters/Coin", 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  auto second = fm->CreateFightCoin("Fighters/Coin", 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  ASSERT_NE(first->GetGameObject(), nullptr);
  EXPECT_EQ(first->GetGameObject()->name(), "Coin(1)");
  EXPECT_EQ(second->GetGameObject()->name(), "Coin(2)");
  EXPECT_TRUE(first->IsStepAttached());
  EXPECT_FALSE(first->CheckIsFree());

  // Released by its flight: hidden, free, kept in the pool.
  first->MoveToTarget(Target(Vector3(1.0f, 0.0f, 0.5f)), 0.0f, 0.0f, 0.0f, 0.0f);
  testsupport::Frames(2);
  ASSERT_TRUE(first->CheckIsFree());
  EXPECT_FALSE(first->IsAvtive());
  EXPECT_FALSE(first->IsStepAttached());

  auto again = fm->CreateFightCoin("Fighters/Coin", 3.0f, 0.0f, 4.0f, 0.0f, 90.0f, 0.0f);
  // The same object comes back, so a holder of the earlier pointer now sees the coin's new life.
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->id, 1);
  EXPECT_EQ(again->GetGameObject()->name(), "Coin(1)") << "id and name of its first use";
  EXPECT_TRUE(again->IsAvtive());
  EXPECT_TRUE(again->IsStepAttached());
  EXPECT_FALSE(again->CheckIsFree());
  ExpectNear(again->GetPosition(), Vector3(3.0f, 0.0f, 4.0f), "placed again");
  EXPECT_NEAR(again->GetGameObject()->transform()->eulerAngles().y, 90.0f, 1e-3f);

  auto third = fm->CreateFightCoin("Fighters/Coin", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  // Reuse did not advance the counter, which still stood at 2.
  EXPECT_EQ(third->id, 3) << "none free: cointCount + 1";
  auto loose = fm->CreateFightCoinModel("Fighters/Coin", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  // A coin made outside the pool still uses up a number, so the next pooled one gets 5. Ids run
  // across all template paths and are not counted for each path.
  EXPECT_EQ(loose->id, 4);
  auto other = fm->CreateFightCoin("Fighters/Gem", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(other->id, 5);
  // The pool has one list for each template path, here the coin and the gem.
  ASSERT_EQ(fm->coinPool.size(), 2u);
  const auto& coins = fm->coinPool.at("Fighters/Coin");
  ASSERT_EQ(coins.size(), 3u) << "the unpooled coin is filed nowhere";
  EXPECT_EQ(coins[0], first);
  EXPECT_EQ(coins[1], second);
  EXPECT_EQ(coins[2], third);

  // A disposed coin is free too; the next request takes the first free in list order.
  third->Dispose();
  // Disposed in the order third, second, so that a pool handing out the coin freed first would
  // give the wrong one. The list order decides.
  second->Dispose();
  EXPECT_EQ(fm->CreateFightCoin("Fighters/Coin", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f), second);
}

TEST_F(CoinTest, AReusedCoinCarriesNoFlightOrJumpOfItsEarlierLife) {
  auto coin = fm->CreateFightCoin("Fighters/Coin", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  coin->DoJump(0.0f, 0.0f, 3.0f, 1.0f, 2.0f);
  coin->DoJump(3.0f, 0.0f, 0.0f, 1.2f, 1.0f);  // the earlier jump goes on too
  coin->MoveToTarget(Target(Vector3(0.0f, 0.0f, 20.0f)), 0.0f, 0.0f, 0.0f, 0.5f);
  // Five frames are 0.08 s, so both jumps and the delay are still running when the coin is
  // disposed.
  testsupport::Frames(5);
  coin->Dispose();
  auto again = fm->CreateFightCoin("Fighters/Coin", 5.0f, 0.0f, 5.0f, 0.0f, 0.0f, 0.0f);
  ASSERT_EQ(again, coin);
  // 90 frames are 1.5 s, longer than the jumps of 1 and 1.2 s and the delay of 0.5 s. Anything
  // that survived the disposal would have moved the coin by now.
  testsupport::Frames(90);
  EXPECT_EQ(again->moveTarget.get(), nullptr) << "the earlier delay must not set a target";
  ExpectNear(again->GetPosition(), Vector3(5.0f, 0.0f, 5.0f), "neither jump nor flight moved it");
  EXPECT_FALSE(again->CheckIsFree());
}

TEST_F(CoinTest, ACoinWithoutTemplateLogsAndDoesNothing) {
  // Must stand before the creation, because the error line is logged while the coin is being made.
  engine::LogCapture log;
  auto coin = fm->CreateFightCoin("Fighters/NoCoin", 1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_TRUE(log.Has(LogType::Error, "Fightcoin.Initialize: game_model:Fighters/NoCoin 为空"));
  // The caller still gets a coin, not null, but one without an object. The calls below must all
  // pass over that quietly.
  EXPECT_EQ(coin->GetGameObject(), nullptr);
  EXPECT_FALSE(coin->IsStepAttached());
  EXPECT_FALSE(coin->CheckIsFree());
  coin->SetActive(true);
  coin->DoJump(0.0f, 1.0f, 0.0f, 1.0f, 1.0f);
  coin->MoveToTarget(target, 0.0f, 0.0f, 0.0f, 0.0f);
  coin->PlayAnimation("Spin");
  testsupport::Frames(3);
  EXPECT_FALSE(coin->IsAvtive());
  EXPECT_FALSE(coin->sequence);
  EXPECT_EQ(coin->moveTarget.get(), nullptr);
  // The coin was asked for at 1, 2, 3, but with no object to place, that position is not
  // remembered.
  ExpectNear(coin->GetPosition(), Vector3(0.0f), "no object: zero");
  EXPECT_NE(fm->CreateFightCoin("Fighters/NoCoin", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f), coin)
      << "a coin that never was in use is never free";
  // A NaN is refused with a script error even though this coin has no object to move, so the
  // coordinates are checked regardless.
  EXPECT_THROW(coin->SetPosition(NAN, 0.0f, 0.0f), engine::ScriptError);
}

TEST_F(CoinTest, PlayAnimationTakesTheRootsAnimator) {
  engine::LogCapture log;
  auto coin = fm->CreateFightCoin("Fighters/Coin", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  coin->PlayAnimation("Spin");
  ASSERT_TRUE(coin->animator.get());
  testsupport::Frames(1);
  EXPECT_TRUE(coin->animator->GetCurrentAnimatorStateInfo(0).IsName("Spin"));
  auto gem = fm->CreateFightCoin("Fighters/Gem", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  gem->PlayAnimation("Spin");
  // The gem is the second coin of this test, hence the 2 in its name. A missing animator gives an
  // error line here, not a script error.
  EXPECT_TRUE(log.HasContaining(LogType::Error, "FightCoin.PlayAnimation: 'Gem(2)' has no animator"));
}

TEST_F(CoinTest, APropMovesOnlyWhenSteppedAndNeverReleasesItself) {
  auto prop = fm->CreateFightProp("Fighters/Gem", 0.0f, 0.0f, 0.0f);
  ASSERT_NE(prop->GetGameObject(), nullptr);
  EXPECT_EQ(prop->GetGameObject()->name(), "Gem(Clone)") << "not renamed";
  EXPECT_EQ(fm->propList.size(), 1u);
  prop->MoveToTarget(Target(Vector3(0.0f, 0.0f, 3.0f)), 0.0f, 0.0f, 0.0f, 0.0f);
  testsupport::Frames(30);
  // The delay has ended and set the target and speed, but a prop is not attached to the update
  // hook and waits for Update calls.
  ExpectNear(prop->GetPosition(), Vector3(0.0f), "no step of its own");
  EXPECT_EQ(prop->moveTarget.get(), target);
  const float step = prop->speed;
  EXPECT_NEAR(step, 3.0f / 18.0f, 1e-4f);
  prop->Update();
  ExpectNear(prop->GetPosition(), Vector3(0.0f, 0.0f, step), "one step");
  // 40 more steps of 1/6 would cover 6.7 units where 2.8 are left, so the prop is held at the
  // target. Unlike a coin, it comes within one unit without being released.
  for (int i = 0; i < 40; ++i) prop->Update();
  ExpectNear(prop->GetPosition(), Vector3(0.0f, 0.0f, 3.0f), "at the target");
  EXPECT_FALSE(prop->CheckIsFree());
  EXPECT_TRUE(prop->IsAvtive());

  // Dispose kills the jump; a pending delay is gone too.
  prop->DoJump(0.0f, 0.0f, 2.0f, 1.0f, 1.0f);
  prop->MoveToTarget(target, 0.0f, 0.0f, 0.0f, 0.5f);
  prop->Dispose();
  EXPECT_TRUE(prop->CheckIsFree());
  EXPECT_FALSE(prop->IsAvtive());
  EXPECT_FALSE(prop->sequence->IsActive());
  // One second covers both the jump and the delay of 0.5 s, so either would show if the disposal
  // had left it running.
  testsupport::Frames(60);
  EXPECT_EQ(prop->moveTarget.get(), nullptr);
  ExpectNear(prop->GetPosition(), Vector3(0.0f, 0.0f, 3.0f), "the jump does not move it");

  engine::LogCapture log;
  auto missing = fm->CreateFightProp("Fighters/NoGem", 0.0f, 0.0f, 0.0f);
  EXPECT_TRUE(log.Has(LogType::Error, "FightProp.Initialize: game_model:Fighters/NoGem 为空"));
  missing->MoveToTarget(target, 0.0f, 0.0f, 0.0f, 0.0f);
  // A prop without a template has no object, and neither the request nor the step may fail on it.
  missing->Update();
  EXPECT_EQ(missing->GetGameObject(), nullptr);
}

class GoldTest : public CoinTest {
protected:
  void SetUp() override {
    CoinTest::SetUp();
    // Matches the 0.02 s frames used below, so each frame carries one physics step and two frames
    // are enough for a contact to be reported.
    engine::Time::set_fixedDeltaTime(0.02f);
    // Names a layer only if none is called "Player" yet. The first test then compares this index
    // with GameGold::Player, which is what the gold checks against.
    if (engine::LayerMask::NameToLayer("Player") < 0) engine::LayerMask::SetLayerName(20, "Player");
    // collect appends each amount to a list, so a gold collected twice shows up as two entries and
    // not as a changed number.
    lua->DoString<void>("gold = {} function collect(n) gold[#gold + 1] = n end");
    EventManager::SetScriptStateForTests(lua.get());
  }
  void TearDown() override {
    // Withdrawn before the base tear-down, so EventManager does not go on pointing at this
    // fixture's script state.
    EventManager::SetScriptStateForTests(nullptr);
    CoinTest::TearDown();
  }

  // Builds the gold at the origin as a trigger box. The effect may be null, and the gold must
  // still be collected and hidden.
  GameGold* Gold(std::int32_t count, GameObject* effect) {
    GameObject* go = GameObject::Create("Gold");
    auto* box = go->AddComponent<engine::BoxCollider>();
    box->set_isTrigger(true);
    auto* gold = go->AddComponent<GameGold>();
    gold->Count = count;
    gold->onTriggerEffect = engine::Handle<GameObject>::From(effect);
    return gold;
  }
  // Starts ten units off to the side, so there is no contact until a test moves the object to the
  // origin.
  static GameObject* Toucher(const char* name, int layer) {
    GameObject* go = GameObject::Create(name);
    go->set_layer(layer);
    go->AddComponent<engine::BoxCollider>();
    go->transform()->set_position(Vector3(10.0f, 0.0f, 0.0f));
    return go;
  }
  // An empty string means nothing was collected, "5" one call with 5, and "5,5" would be the same
  // gold collected twice.
  std::string Collected() { return lua->DoString<std::string>("return table.concat(gold, ',')"); }
};

TEST_F(GoldTest, OnlyThePlayersLayerCollectsOnceAndHidesTheGold) {
  lua->DoString<void>("callback_gold = collect");
  GameObject* effect = GameObject::Create("Sparkle");
  // Starts hidden, so finding it active afterwards shows that collecting the gold switched it on.
  effect->SetActive(false);
  GameGold* gold = Gold(5, effect);
  EXPECT_EQ(GameGold::Player, engine::LayerMask::NameToLayer("Player"));
  GameObject* monster = Toucher("Monster", 8);
  GameObject* player = Toucher("Hero", engine::LayerMask::NameToLayer("Player"));

  monster->transform()->set_position(Vector3(0.0f));
  testsupport::Frames(2, 0.02f);
  EXPECT_EQ(Collected(), "") << "another layer is ignored";
  EXPECT_TRUE(gold->gameObject()->activeSelf());

  player->transform()->set_position(Vector3(0.0f));
  testsupport::Frames(2, 0.02f);
  EXPECT_EQ(Collected(), "5");
  EXPECT_FALSE(gold->gameObject()->activeSelf());
  EXPECT_TRUE(effect->activeSelf());
  // Leaving and coming back would start a new contact, so the unchanged "5" shows that the hidden
  // gold no longer reacts, not merely that the old contact is still going on.
  player->transform()->set_position(Vector3(10.0f, 0.0f, 0.0f));
  testsupport::Frames(2, 0.02f);
  player->transform()->set_position(Vector3(0.0f));
  testsupport::Frames(2, 0.02f);
  EXPECT_EQ(Collected(), "5") << "a hidden gold collects no more";
}

TEST_F(GoldTest, AMissingOrFailingCallbackIsIgnoredSilently) {
  // Registered without a function, and a function that fails.
  for (const bool registered : {true, false}) {
    SCOPED_TRACE(registered);
    // Drops what the earlier round registered. The script state is handed over again afterwards,
    // so the round does not depend on it surviving the reset.
    EventManager::ResetForTests();
    EventManager::SetScriptStateForTests(lua.get());
    if (registered)
      EventManager::GetInstance()->AddLuaFunc(EventNames::CALLBACK_GOLD, {});
    else
      lua->DoString<void>("function callback_gold(n) error('broken') end");
    engine::LogCapture log;
    GameGold* gold = Gold(3, nullptr);
    GameObject* player = Toucher("Hero", engine::LayerMask::NameToLayer("Player"));
    player->transform()->set_position(Vector3(0.0f));
    testsupport::Frames(2, 0.02f);
    // The gold is hidden even though its callback is empty or fails, so a script error cannot
    // leave it lying there to be collected again.
    EXPECT_FALSE(gold->gameObject()->activeSelf());
    EXPECT_EQ(log.Count(LogType::Error), 0u) << "no error line";
    // Both objects stand at the origin, so they are removed at once; otherwise the next round's
    // gold would touch this round's player.
    engine::DestroyImmediate(player);
    engine::DestroyImmediate(gold->gameObject());
  }
}

}  // namespace
