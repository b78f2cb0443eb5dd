// The battle's teardown through the director: its order and log lines, what it empties and what
// it keeps, and hooks that run during it and try to change the registries.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "combatants/FightCoin.h"
#include "combatants/FightEffect.h"
#include "combatants/FightMember.h"
#include "combatants/FightObstacle.h"
#include "combatants/FightProp.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "tests/combatants/combatants_fixture.h"

namespace {

using combatants_test::BattleTest;
using engine::GameObject;
using engine::LogType;

// Runs the director's Release against real registries and checks the state left behind. The first
// test files entities of several kinds, releases once, and compares the captured log lines, the
// registries and the entities still held by the test. The second files Hooked entities straight
// into the registries, so code runs in the middle of the teardown and tries to create or delete
// through the same director. The last test covers PreloadHide, which changes visibility and leaves
// the registries filled.
const std::string kLine = "!!!!!!!!!!FightManager!!!!!!!!!!!!!!!release===";

// Entities whose disposal ends with a hook, as a script subscriber of the disposal would.
template <class Entity>
class Hooked : public Entity {
public:
  // Runs after the entity's own Dispose has finished, so it sees the entity already disposed.
  std::function<void()> hook;
  // Counted before the base call, so a disposal still counts when the hook throws.
  int disposals = 0;
  void Dispose() override {
    ++disposals;
    Entity::Dispose();
    if (hook) {
      // The local owns the callable while it runs, so a hook that assigns to the member does not
      // destroy itself mid-call.
      auto run = std::move(hook);
      run();
    }
  }
};

// The shared pointers kept here outlive the registries, which is what lets the test question
// entities after Release has dropped them.
TEST_F(BattleTest, ReleaseTearsDownInOrderAndKeepsWhatTheNextBattleNeeds) {
  auto member = fm->CreateFightMember(1, "Fighters/Knight", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  auto obstacle = fm->CreateFightObstacle(2, "Fighters/Crate", 3.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0.0f);
  auto effect = fm->CreateFightEffect("Fighters/Spark", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, "loop");
  auto loop = fm->CreateLoopEffect("Fighters/Spark", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  GameObject* chunk = GameObject::Create("Chunk");
  fm->SceneDict["chunk_0"] = engine::Handle<GameObject>::From(chunk);
  auto busy = fm->CreateFightCoin("Fighters/Coin", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  auto idle = fm->CreateFightCoin("Fighters/Coin", 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  // Leaves the pool with one coin in use and one already free; both must end in the same state
  // after Release.
  idle->Dispose();
  auto loose = fm->CreateFightCoinModel("Fighters/Coin", 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  auto prop = fm->CreateFightProp("Fighters/Gem", 0.0f, 0.0f, 0.0f);
  // Read after the last coin is made, so the next coin's id can be compared with it.
  const int lastId = fm->cointCount;

  engine::LogCapture log;
  std::vector<std::string> seen;
  fm->OnRelease.Attach(engine::Delegate<>::Keyed(&seen, [&] {
    // The size is read while the subscriber runs: 1 means the combatant was still filed, so
    // subscribers come before the registry is emptied.
    seen.push_back("subscriber saw " + std::to_string(fm->MemberDict.size()) + " combatant(s)");
  }));
  fm->Release();
  EXPECT_EQ(seen, std::vector<std::string>{"subscriber saw 1 combatant(s)"}) << "subscribers first, once";
  EXPECT_TRUE(fm->OnRelease.Empty());

  std::vector<std::string> lines;
  // Keeps only the teardown's own lines and cuts the prefix, so kLine followed by "3" becomes "3".
  // Comparing the whole vector checks order, gaps and repeats at once.
  for (const std::string& m : log.Messages(LogType::Log))
    if (m.starts_with(kLine)) lines.push_back(m.substr(kLine.size()));
  EXPECT_EQ(lines, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));

  EXPECT_TRUE(fm->MemberDict.empty());
  EXPECT_TRUE(fm->BulletDict.empty());
  EXPECT_TRUE(fm->ObstacleDict.empty());
  EXPECT_TRUE(fm->effectDict.empty());
  EXPECT_TRUE(fm->SceneDict.empty());
  EXPECT_TRUE(fm->coinPool.empty());
  EXPECT_TRUE(fm->propList.empty());
  EXPECT_EQ(member->GetGameObject(), nullptr);
  EXPECT_EQ(obstacle->GetGameObject(), nullptr);
  EXPECT_EQ(effect->GetGameObject(), nullptr);

  // Pooled coins disposed: free, hidden, kept; the unpooled coin and the pickup untouched.
  for (const auto& coin : {busy, idle}) {
    EXPECT_TRUE(coin->CheckIsFree());
    EXPECT_NE(coin->GetGameObject(), nullptr);
    EXPECT_FALSE(coin->IsAvtive());
    EXPECT_FALSE(coin->IsStepAttached());
  }
  EXPECT_TRUE(loose->IsAvtive());
  EXPECT_TRUE(loose->IsStepAttached());
  EXPECT_TRUE(prop->IsAvtive());
  EXPECT_FALSE(prop->CheckIsFree());

  // Kept: the loop effect filed and alive, the coin count.
  ASSERT_EQ(fm->loopEffectDict.count("Fighters/Spark"), 1u);
  EXPECT_EQ(fm->loopEffectDict.at("Fighters/Spark"), loop);
  EXPECT_NE(loop->GetGameObject(), nullptr);
  EXPECT_EQ(fm->cointCount, lastId);
  auto next = fm->CreateFightCoin("Fighters/Coin", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  // Both old coins are free, yet neither is handed out, because the pool that held them was
  // emptied.
  EXPECT_EQ(next->id, lastId + 1) << "a fresh pool, the count continues";
  EXPECT_NE(next, busy);

  // Destruction is deferred to the end of the frame, so one must pass before the lookup by name
  // can fail.
  testsupport::Frames(1);
  EXPECT_EQ(GameObject::Find("Chunk"), nullptr) << "the chunk's object is destroyed";
}

// Creation is allowed while OnRelease runs and refused once disposals have begun. Refusals arrive
// as ScriptError: one is caught inside its hook, the other two escape into Release, which must log
// them and carry on.
TEST_F(BattleTest, HooksDuringTheTeardownCannotChangeTheRegistries) {
  // An OnRelease subscriber may still create and delete: that is before the first disposal.
  auto doomed = std::make_shared<Hooked<FightObstacle>>();
  // Filed by hand because the director's create methods would not build the Hooked type.
  fm->ObstacleDict[5] = doomed;
  std::shared_ptr<FightMember> lateMember;
  fm->OnRelease.Attach(engine::Delegate<>::Keyed(&lateMember, [&] {
    lateMember = fm->CreateFightMember(9, "Fighters/Knight", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    fm->DelFightObstacle(5);
  }));

  // A combatant's disposal deletes the next combatant and creates a new one.
  auto first = std::make_shared<Hooked<FightMember>>();
  auto second = std::make_shared<Hooked<FightMember>>();
  fm->MemberDict[1] = first;
  fm->MemberDict[2] = second;
  bool memberRefused = false;
  first->hook = [&] {
    // Deleting an entry that the walk has yet to dispose must not dispose it a second time, hence
    // the count of 1 below.
    fm->DelFightMember(2);
    try {
      fm->CreateFightMember(3, "Fighters/Knight", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    } catch (const engine::ScriptError&) {
      // Catching here keeps this refusal out of the error log.
      memberRefused = true;
    }
  };
  // An effect's disposal tries to refill the combatants, already emptied.
  auto effect = std::make_shared<Hooked<FightEffect>>();
  fm->effectDict.push_back(effect);
  effect->hook = [&] { fm->CreateFightMember(4, "Fighters/Knight", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f); };
  // A pooled coin's disposal asks the pool for a coin and a new pickup.
  auto coin = std::make_shared<Hooked<FightCoin>>();
  // Made without the director, so the test initializes it and files it under the same path that
  // its hook later requests.
  coin->Initialize("Fighters/Coin", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  fm->coinPool["Fighters/Coin"].push_back(coin);
  coin->hook = [&] {
    fm->CreateFightCoin("Fighters/Coin", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  };

  engine::LogCapture log;
  fm->Release();
  // Set only inside the subscriber, so this also proves the subscriber ran before the pointer is
  // used.
  ASSERT_TRUE(lateMember);
  EXPECT_EQ(lateMember->GetGameObject(), nullptr) << "made by the subscriber, torn down with the rest";
  EXPECT_EQ(doomed->disposals, 1);
  EXPECT_TRUE(memberRefused);
  EXPECT_EQ(first->disposals, 1);
  EXPECT_EQ(second->disposals, 1) << "deleted from the walk's snapshot: disposed once, by the walk";
  EXPECT_EQ(effect->disposals, 1);
  EXPECT_EQ(coin->disposals, 1);
  EXPECT_TRUE(coin->CheckIsFree());
  // Three creations are refused, but the combatant's is caught in its own hook, which leaves two.
  EXPECT_EQ(log.Count(LogType::Error), 2u) << "the effect's and the coin's refusals, logged";
  EXPECT_TRUE(log.HasContaining(LogType::Error, "CreateFightCoin: refused while the battle is being released"));
  EXPECT_TRUE(log.HasContaining(LogType::Error, "CreateFightMember: refused while the battle is being released"));
  EXPECT_TRUE(fm->MemberDict.empty());
  EXPECT_TRUE(fm->ObstacleDict.empty());
  EXPECT_TRUE(fm->effectDict.empty());
  EXPECT_TRUE(fm->coinPool.empty());
  // The releasing state must end even though hooks threw during the walk; otherwise the creation
  // below would be refused.
  EXPECT_FALSE(fm->IsReleasing());

  // After the teardown the director files again.
  EXPECT_NO_THROW(fm->CreateFightMember(3, "Fighters/Knight", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
  // Exactly one: neither the subscriber's combatant 9 nor the refused attempts left an entry.
  EXPECT_EQ(fm->MemberDict.size(), 1u);
}

// One entity of each kind separates what is hidden, both sorts of effect, from what stays visible,
// the combatant and the coin.
TEST_F(BattleTest, PreloadHideHidesTheEffectsAndRemovesNothing) {
  auto member = fm->CreateFightMember(1, "Fighters/Knight", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  auto effect = fm->CreateFightEffect("Fighters/Spark", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, "loop");
  auto loop = fm->CreateLoopEffect("Fighters/Spark", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  auto coin = fm->CreateFightCoin("Fighters/Coin", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  fm->PreloadHide();
  EXPECT_FALSE(effect->IsAvtive());
  EXPECT_FALSE(loop->IsAvtive());
  EXPECT_TRUE(member->IsActive());
  EXPECT_TRUE(coin->IsAvtive());
  // Hidden effects stay filed, unlike after Release, which empties effectDict.
  EXPECT_EQ(fm->effectDict.size(), 1u);
  EXPECT_EQ(fm->loopEffectDict.size(), 1u);
}

}  // namespace
