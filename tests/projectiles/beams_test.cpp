// Beams, lasers, chains and area hits on packed bundles: hit tables just inside and outside each
// beam's reach, one report per beam per combatant, several in range in one frame, the timing of
// each beam, chains that release only themselves, and reports that delete combatants.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "battle/ComponentRefrence.h"
#include "engine/animation/animator.h"
#include "engine/render/visual_effect.h"
#include "tests/projectiles/patterns_fixture.h"

namespace {

using engine::GameObject;
using engine::Vector3;
using engine::VisualEffect;
using patterntest::ExpectNear;
using patterntest::Frames;
using patterntest::PatternTest;

class BeamsTest : public PatternTest {
public:
  GameObject* Root(const Vector3& at) {
    GameObject* r = GameObject::Create("Root");
    r->transform()->set_position(at);
    return r;
  }
  engine::Transform* NodeOf(FightBullet& b, const char* name) {
    return ComponentRefrence::FindFrist(b.GetBullet()->transform(), name);
  }
  // The reports of each frame in which there were any, as "frame:ids" joined by ";".
  std::string HitsByFrame(int frames) {
    std::string out;
    for (int f = 1; f <= frames; ++f) {
      Frames(1);
      const std::string hits = TakeHits();
      if (!hits.empty()) out += (out.empty() ? "" : ";") + std::to_string(f) + ":" + hits;
    }
    return out;
  }
};

TEST_F(BeamsTest, EachBeamHitsJustInsideItsReachAndNotJustOutside) {
  struct Case {
    const char* name;
    std::function<void(BeamsTest&, FightBullet&, GameObject* root)> start;
    Vector3 in, out;
  };
  // Damage distance 4 is compared with the squared distance: reach 2. Each beam's end comes to
  // rest at a point; one combatant stands 1.9 from it, one 2.1.
  const Case cases[] = {
      // From (0, 0, 2) out to (0, 0, 8).
      {"JinglongBoss", [](auto&, FightBullet& b, GameObject* r) { b.JinglongBoss(r, 0, 0, 2, 6, 4); }, {1.9f, 0, 8}, {-2.1f, 0, 8}},
      // A 6-long segment about (5, 0, 0), after the wind-up.
      {"JinglongBoss2", [](auto&, FightBullet& b, GameObject* r) { b.JinglongBoss2(r, 5, 0, 0, 6, 4); }, {8, 0, 1.9f}, {8, 0, -2.1f}},
      // (0, 0, 5) turned 90 degrees about the root is (5, 0, 0): the same segment.
      {"JinglongBoss1", [](auto&, FightBullet& b, GameObject* r) { b.JinglongBoss1(r, 0, 0, 5, 6, 4, 90); }, {8, 0, 1.9f}, {8, 0, -2.1f}},
      // Tip 1 of the fan, 6 along world back; the outside one is 2.1 above it.
      {"BingyuSkill7", [](BeamsTest& t, FightBullet& b, GameObject* r) { b.BingyuSkill7(r, t.Root({0, 0, 0}), 6, 4, 0, 3); }, {0, 0, -7.9f}, {0, 2.1f, -6}},
      // From 2 short of the target towards it by 3 % a frame for 2 s: to about (0, 0, 9.95).
      {"BingyuSkill6", [](BeamsTest& t, FightBullet& b, GameObject* r) { b.BingyuSkill6(r, t.Root({0, 0, 10}), 2, 4); }, {1.9f, 0, 9.95f}, {-2.1f, 0, 9.95f}},
      // From the target's body (0, 1, 5) out to 3 beyond its model, away from the laser.
      {"PlayLaseEffect",
       [](BeamsTest& t, FightBullet& b, GameObject*) {
         t.Foe(9, {0, 0, 5});
         b.PlayLaseEffect(9, 3, 4, 2);
       },
       {1.9f, 0, 8}, {-2.1f, 0, 8}},
  };
  for (const Case& c : cases) {
    auto b = Caster(7);
    Foe(1, c.in);
    Foe(2, c.out);
    c.start(*this, *b, Root({0, 0, 0}));
    Frames(400);
    const std::string want = std::string(c.name) == "PlayLaseEffect" ? "9,1" : "1";
    EXPECT_EQ(TakeHits(), want) << c.name;
    EXPECT_TRUE(b->mTimer.Timehelp.empty()) << c.name << " ended";
    fm->DelFightBullet(7);
    for (int id : {1, 2, 9}) fm->DelFightMember(id);
  }
}

TEST_F(BeamsTest, AnOutwardSweepReportsEachCombatantOnceAndSeveralInOneFrame) {
  auto b = Caster(7);
  Foe(1, {1.9f, 0, 8});
  Foe(3, {1, 0, 4});
  Foe(4, {-1, 0, 4});
  GameObject* root = Root({0, 0, 0});
  b->JinglongBoss(root, 0, 0, 2, 6, 4);
  // Frame k places the end at z = 2 + 0.1 (k - 1): within 2 of (±1, 0, 4) past z = 2.27
  // (frame 4), within 2 of (1.9, 0, 8) past z = 7.38 (frame 55).
  EXPECT_EQ(HitsByFrame(61), "4:3,4;55:1");
  ExpectNear(NodeOf(*b, "EndPoint")->position(), {0, 0, 8}, 1e-3f, "the end holds at the sweep's end");
  // Moved into the held end: already hit by this beam.
  fm->GetFightMember(3)->SetPosition(0, 0, 8);
  EXPECT_EQ(HitsByFrame(60), "");
  auto* ray = b->GetBullet()->transform()->Find("Ray1")->gameObject()->GetComponent<VisualEffect>();
  ExpectNear(ray->GetVector3("EndPoint"), {0, 0, 8}, 1e-3f, "drawn to the end");
  ExpectNear(ray->transform()->position(), {0, 0, 0}, 1e-5f, "the graph's node sits on the root");
  // A second outward sweep runs beside the first (a fresh key) with its own list.
  b->JinglongBoss(root, 0, 0, 2, 6, 4);
  Frames(60);
  EXPECT_EQ(TakeHits(), "4,3,1");
  Frames(300);
  EXPECT_TRUE(b->mTimer.Timehelp.empty()) << "both end after 5 s";
}

TEST_F(BeamsTest, TheSegmentSweepWaitsHiddenForItsWindUp) {
  auto b = Caster(7);
  Foe(1, {2, 0, 0});  // where the segment starts
  b->JinglongBoss2(Root({0, 0, 0}), 5, 0, 0, 6, 4);
  Frames(30);
  EXPECT_EQ(TakeHits(), "");
  EXPECT_FALSE(NodeOf(*b, "StartPoint")->gameObject()->activeSelf());
  EXPECT_FALSE(NodeOf(*b, "EndPoint")->gameObject()->activeSelf());
  const std::string hits = HitsByFrame(20);
  EXPECT_EQ(hits.substr(hits.find(':')), ":1");
  EXPECT_GE(std::stoi(hits), 7) << "not before 0.6 s";
  EXPECT_TRUE(NodeOf(*b, "EndPoint")->gameObject()->activeSelf());
}

TEST_F(BeamsTest, TheFanIsKeyedByNameAndTimedByItsSpeed) {
  auto b = Caster(7);
  Foe(1, {0, 0, -6});
  GameObject* root = Root({0, 0, 0});
  GameObject* target = Root({0, 0, 3});
  b->BingyuSkill7(root, target, 6, 4, 0, 1);
  b->BingyuSkill7(root, target, 6, 4, 0.5f, 1);  // replaces the first: one list, one report
  Frames(45);  // progress 0.5 + 45 / 180
  const float s15 = std::sin(15.0f * 3.14159265f / 180.0f), c15 = std::cos(15.0f * 3.14159265f / 180.0f);
  ExpectNear(NodeOf(*b, "EndPoint_01")->position(), {0, 0, -4.5f}, 1e-3f, "tip 1 at three quarters");
  ExpectNear(NodeOf(*b, "EndPoint_02")->position(), Vector3(-s15, 0, -c15) * 4.5f, 1e-3f, "tip 2, +15 degrees");
  ExpectNear(NodeOf(*b, "EndPoint_03")->position(), Vector3(s15, 0, -c15) * 4.5f, 1e-3f, "tip 3, -15 degrees");
  Frames(44);
  EXPECT_FALSE(b->mTimer.Timehelp.empty()) << "still sweeping before 1.5 s";
  Frames(5);
  EXPECT_TRUE(b->mTimer.Timehelp.empty()) << "done after 1.5 s";
  EXPECT_EQ(TakeHits(), "1");
  auto effects = VisualEffect::InHierarchy(b->GetBullet());
  ExpectNear(effects[1]->GetVector3("EndPoint"), Vector3(-s15, 0, -c15) * 6.0f, 1e-3f, "graph 1 draws beam 2");
}

TEST_F(BeamsTest, TheChaseStartsItsLengthShortOfTheTargetAndLastsThatManySeconds) {
  auto b = Caster(7);
  b->BingyuSkill6(Root({0, 0, 0}), Root({0, 0, 10}), 2, 4);
  Frames(1);
  ExpectNear(NodeOf(*b, "EndPoint")->position(), {0, 0, 8.06f}, 1e-4f, "2 short, then 3 % of the gap");
  Frames(115);
  EXPECT_FALSE(b->mTimer.Timehelp.empty());
  Frames(8);
  EXPECT_TRUE(b->mTimer.Timehelp.empty()) << "ends after 2 s";
  b->BingyuSkill6(Root({0, 0, 0}), Root({0, 0, 10}), 0, 4);  // no length: nothing starts
  Frames(1);
  EXPECT_TRUE(b->mTimer.Timehelp.empty());
}

TEST_F(BeamsTest, TheLaserSkipsItsOwnerAndReleaseLaseStopsEverything) {
  Foe(1, {0, 0, 6});  // the owner, in the laser's path
  Foe(9, {0, 0, 5});
  auto b = Caster(7, 1);
  b->MoveLine1(0, 0, 20, 10);
  b->PlayLaseEffect(9, 3, 4, 0.5f);
  GameObject* clone = b->GetBullet()->transform()->Find("Laser")->GetChild(1)->gameObject();
  EXPECT_EQ(clone->name(), "Bullet_laser(Clone)");
  EXPECT_FALSE(NodeOf(*b, "Bullet_laser")->gameObject()->activeSelf()) << "the original is hidden again";
  Frames(90);
  EXPECT_EQ(TakeHits(), "9") << "never the owner";
  auto handle = engine::Handle<GameObject>::From(clone);
  b->ReleaseLase();
  b->MoveLine1(0, 0, -20, 10);  // added in the same frame: stays pending, then runs
  const float z = b->GetPosition().z;
  Frames(2);
  EXPECT_EQ(handle.get(), nullptr) << "the clone is destroyed";
  EXPECT_LT(b->GetPosition().z, z) << "only the new flight runs";
  EXPECT_EQ(b->mTimer.Timehelp.size(), 1u);
  // Without a laser node nothing is made.
  auto plain = fm->CreateFightBullet(8, "Beams/Foe", 0, 1, "none", 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(plain->CreateLase(), nullptr);
  plain->PlayLaseEffect(9, 3, 4, 1);
  EXPECT_TRUE(plain->mTimer.mAddtime.empty());
}

// A report that deletes combatants while a beam tests them: the collected hits skip the deleted
// ones and go on with the rest.
TEST_F(BeamsTest, AReportThatDeletesCombatantsDoesNotBreakTheWalk) {
  auto b = Caster(7);
  for (int id : {1, 2, 3, 4}) Foe(id, {0, 0, -6});
  lua->SetGlobal("del", std::function<void(int)>([this](int id) { fm->DelFightMember(id); }));
  lua->DoString<void>(R"(
    function on_hit(bullet, member)
      hits[#hits + 1] = tostring(member)
      if member == 1 then del(2) end   -- a later one in the same walk
      if member == 3 then del(3) end   -- itself
    end)");
  EventManager::GetInstance()->AddLuaFunc(EventNames::CALLBACK_BULLET_MEMBER_COLLISION, lua->GetFunction("on_hit"));
  // The fan tests three tips per tick, all reaching the four together.
  b->BingyuSkill7(Root({0, 0, 0}), Root({0, 0, 0}), 6, 4, 0, 3);
  Frames(90);
  EXPECT_EQ(TakeHits(), "1,3,4");
  EXPECT_EQ(fm->GetFightMember(2), nullptr);
  EXPECT_EQ(fm->GetFightMember(3), nullptr);
}

TEST_F(BeamsTest, AChainReportsAtOnceAndReleasesOnlyItself) {
  Foe(1, {0, 0, 0});  // the owner
  Foe(2, {2, 0, 0});
  Foe(3, {4, 0, 0});
  Foe(4, {6, 0, 0});
  auto b = Caster(7, 1);
  b->MoveLine1(0, 0, 30, 3);  // a flight on the same projectile
  b->ElectricShockTarget({2, 3, 4});
  EXPECT_EQ(TakeHits(), "2,3,4") << "all at once, in list order";
  engine::Transform* effect = b->GetBullet()->transform()->Find("Effect");
  GameObject* link1 = effect->GetChild(0)->gameObject();
  GameObject* link2 = effect->GetChild(1)->gameObject();
  EXPECT_TRUE(link1->activeSelf());
  EXPECT_TRUE(link2->activeSelf());
  fm->GetFightMember(4)->SetPosition(6, 0, 3);
  Frames(1);
  // Three links on two children: the surplus link re-aims the first child, and it wins.
  ExpectNear(link1->GetComponent<VisualEffect>()->GetVector3("EndPoint"), {6, 0, 3}, 1e-5f, "follows its end");
  ExpectNear(link2->GetComponent<VisualEffect>()->GetVector3("StartPoint"), {2, 0, 0}, 1e-5f, "link 2 from 2");
  ExpectNear(link2->GetComponent<VisualEffect>()->GetVector3("EndPoint"), {4, 0, 0}, 1e-5f, "to 3");
  Frames(62);
  EXPECT_FALSE(link1->activeSelf()) << "released after 1 s";
  EXPECT_FALSE(link2->activeSelf());
  const float z = b->GetPosition().z;
  Frames(30);
  EXPECT_GT(b->GetPosition().z, z) << "the flight on the projectile goes on";
  EXPECT_EQ(b->mTimer.Timehelp.size(), 1u) << "only the flight's timer is left";
  b->Release();  // runs the chain's release again: harmless
  Frames(1);
  EXPECT_GT(b->GetPosition().z, z);
  EXPECT_EQ(TakeHits(), "");
}

TEST_F(BeamsTest, ABrokenOrEmptyChainReportsNothing) {
  Foe(1, {0, 0, 0});
  Foe(2, {2, 0, 0});
  Foe(3, {4, 0, 0});
  auto b = Caster(7, 1);
  GameObject* link1 = b->GetBullet()->transform()->Find("Effect")->GetChild(0)->gameObject();
  b->ElectricShockTarget({2, 99, 3});  // stops at the unregistered one
  Frames(120);
  EXPECT_EQ(TakeHits(), "");
  EXPECT_TRUE(link1->activeSelf()) << "the links made so far stay";
  b->Release();
  EXPECT_FALSE(link1->activeSelf()) << "until Release";
  for (const std::vector<std::int32_t>& ids : {std::vector<std::int32_t>{}, std::vector<std::int32_t>{99, 2}}) {
    b->ElectricShockTarget(ids);
    EXPECT_TRUE(b->mTimer.mAddtime.empty());
  }
  auto ownerless = Caster(8);
  ownerless->ElectricShockTarget({2});
  EXPECT_EQ(TakeHits(), "");
}

TEST_F(BeamsTest, AStrikeFollowsItsTargetAndReportsOnceAfterItsTime) {
  auto foe = Foe(2, {0, 0, 4});
  auto b = Caster(7);
  b->ElectricShockOneTarget(2);
  engine::Transform* vfx = NodeOf(*b, "VFX");
  ASSERT_EQ(vfx->childCount(), 2);
  GameObject* clone = vfx->GetChild(1)->gameObject();
  auto* fx = clone->GetComponent<VisualEffect>();
  EXPECT_TRUE(fx->isPlaying());
  EXPECT_FALSE(vfx->GetChild(0)->gameObject()->activeSelf()) << "the template is hidden again";
  foe->SetPosition(3, 0, 4);
  Frames(2);
  ExpectNear(fx->GetVector3("EndPoint"), {3, 0.5f, 4}, 1e-5f, "on the target's centre");
  auto handle = engine::Handle<GameObject>::From(clone);
  // Due once 0.3 s are counted: the 19th or 20th step after the call.
  const std::string hits = HitsByFrame(25);
  ASSERT_NE(hits.find(':'), std::string::npos);
  EXPECT_EQ(hits.substr(hits.find(':')), ":2") << "once";
  EXPECT_TRUE(std::stoi(hits) == 17 || std::stoi(hits) == 18) << hits;
  EXPECT_EQ(handle.get(), nullptr) << "the clone is gone";
  EXPECT_TRUE(b->mTimer.Timehelp.empty());
}

// The strike's end timer removes itself and reports; a report that clears the timer set and
// starts a pattern at once must leave the new pattern running (its pooled timer was queued for
// removal in its old life).
TEST_F(BeamsTest, APatternStartedFromAReportAfterAClearRuns) {
  Foe(2, {0, 0, 4});
  auto b = Caster(7);
  lua->SetGlobal("restart", std::function<void()>([&b] {
    b->ReleaseLase();
    b->MoveLine1(0, 0, 6, 1);
  }));
  lua->DoString<void>("function on_hit(bullet, member) hits[#hits + 1] = tostring(member); restart() end");
  EventManager::GetInstance()->AddLuaFunc(EventNames::CALLBACK_BULLET_MEMBER_COLLISION, lua->GetFunction("on_hit"));
  b->ElectricShockOneTarget(2);
  Frames(20);
  EXPECT_EQ(TakeHits(), "2");
  Frames(31);
  EXPECT_GT(b->GetPosition().z, 2.0f) << "the new flight runs";
}

TEST_F(BeamsTest, AnAreaBlowReportsEveryPlayerSideCombatantInReachLater) {
  auto b = Caster(7);
  Foe(1, {12, 0, 0});
  Foe(2, {0, 0, 12.5f});
  Foe(3, {5, 0, 0}, /*npc=*/true);
  Foe(4, {0, 0, -3});
  b->TenmanAttack(0, 0, 10);
  auto* anim = b->GetBullet()->GetComponent<engine::Animator>();
  EXPECT_TRUE(anim->GetTriggerSet("Base Layer.Attack"));
  ExpectNear(b->GetBullet()->transform()->forward(), {0, 0, 1}, 1e-5f, "turned to the point");
  EXPECT_EQ(TakeHits(), "");
  fm->GetFightMember(4)->SetPosition(0, 0, -40);  // leaving does not matter
  Frames(20);
  EXPECT_EQ(TakeHits(), "1,4") << "12 in, 12.5 out, never an NPC";
  // Without an animator nothing happens at all.
  auto plain = fm->CreateFightBullet(8, "Shots/Bolt", 0, 1, "none", 0, 0, 0, 0, 0, 0);
  plain->TenmanAttack(0, 0, 10);
  Frames(20);
  EXPECT_EQ(TakeHits(), "");
}

TEST(InTrigon, AnswersExactlyInThePlaneAndFalseOffIt) {
  const Vector3 c(0, 0, 0), l(-2, 0, 4), r(2, 0, 4);
  struct Case {
    Vector3 p;
    bool inside;
  } cases[] = {
      {{0, 0, 2}, true},     {{0.5f, 0, 3.5f}, true}, {{0, 0, -1}, false}, {{3, 0, 3}, false},
      {{0, 0, 4}, false},    // on an edge
      {{0, 0, 0}, false},    // on a corner
      {{0, 4, 2}, false},    // raised above the plane
  };
  for (const Case& k : cases) EXPECT_EQ(FightBullet::InTrigon(k.p, c, l, r), k.inside) << k.p.x << "," << k.p.y << "," << k.p.z;
}

}  // namespace
