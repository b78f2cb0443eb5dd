// Combatants in motion: contact reports and their throttles, hit reactions, path moves on the
// grid, animation with the state hooks, touch steering and aim lines.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "battle/TriggerEvent.h"
#include "combatants/AnimatorHooks.h"
#include "combatants/FightMember.h"
#include "engine/animation/animator.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/pathfinding/ai_path.h"
#include "engine/physics/colliders.h"
#include "engine/render/visual_effect.h"
#include "engine/tween/tween.h"
#include "tests/combatants/combatants_fixture.h"
#include "tests/support/engine_world.h"

namespace {

using engine::GameObject;
using engine::Vector3;

// Fires the host's update hook in the update stage, as the host object does in the game.
class HookPump : public engine::ScriptBehaviour {
public:
  HookPump() { messages_ = kUpdate; }
  const char* TypeName() const override { return "HookPump"; }

protected:
  void Update() override { GameLoop::onUpdate.Fire(); }
};

// Script callbacks are checked as text. SetUp registers a recording Lua function under each event
// name, and TakeCalls returns what was recorded since it was last read, as name:arguments entries
// joined by semicolons.
class MotionTest : public combatants_test::BattleTest {
protected:
  void SetUp() override {
    BattleTest::SetUp();
    GameObject::Create("HookPump")->AddComponent<HookPump>();
    for (const char* name : {"callback_member_member_collision", "callback_member_obstacle_collision",
                             "callback_weapon_member_collision", "callback_member_animation", "callback_roll_enter",
                             "callback_roll_exit", "on_swing_gap", "on_state"}) {
      const std::string n(name);
      // Drops the nine characters of "callback_", so callback_roll_enter is recorded as
      // roll_enter, while on_state keeps its name.
      const std::string shortName = n.rfind("callback_", 0) == 0 ? n.substr(9) : n;
      // The recorder goes into a Lua global first, because GetFunction fetches it by name; the
      // event itself is registered under the full name.
      lua->DoString<void>("cb_" + n + " = record('" + shortName + "')");
      EventManager::GetInstance()->AddLuaFunc(n, lua->GetFunction("cb_" + n));
    }
  }

  // Runs frames of `step` seconds until the game clock reads t.
  static void AdvanceTo(float t, float step = 0.05f) {
    while (engine::Time::time() < t - 1e-4f) testsupport::Frames(1, std::min(step, t - engine::Time::time()));
  }

  // Another entity's collider: tagged, with a collision relay carrying its id (or none).
  static engine::Collider* Toucher(const std::string& tag, std::int32_t relayId, bool withRelay = true) {
    GameObject* go = GameObject::Create("toucher_" + tag + std::to_string(relayId));
    go->transform()->set_position(Vector3(1000.0f + 10.0f * static_cast<float>(relayId), 0.0f, 0.0f));  // out of reach
    go->set_tag(tag);
    auto* box = go->AddComponent<engine::BoxCollider>();
    if (withRelay) go->AddComponent<TriggerEvent>()->id = relayId;
    return box;
  }

  // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value; on
  // failure the caller still gets the pointer.
  std::shared_ptr<FightMember> Walker(int id, const Vector3& at = Vector3(0.0f)) {
    auto m = fm->CreateFightMember(id, "Motion/Walker", at.x, at.y, at.z, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(m && m->GetGameObject());
    return m;
  }
};

// Counts entries of every log type, so tests that care about the type check it separately.
int CountContaining(const engine::LogCapture& log, const std::string& text) {
  return static_cast<int>(std::count_if(log.entries().begin(), log.entries().end(),
                                        [&](const engine::LogEntry& e) { return e.message.find(text) != std::string::npos; }));
}

void ExpectNear(const Vector3& got, const Vector3& want, float tol, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

// ---- contacts

struct ContactStep {
  float at;          // game time of the contact
  bool enter;        // enter or stay
  const char* tag;   // the other collider's tag
  int other;         // the other entity's id
};

// Steps must be in ascending time, since AdvanceTo cannot turn the clock back.
struct ThrottleCase {
  const char* name;
  int ownId;
  std::vector<ContactStep> steps;
  const char* reports;  // the callbacks raised, in order
};

TEST_F(MotionTest, BodyContactsAreThrottledPerPairOfEntities) {
  // In the second case 7 is reported at 1.0, held back at 1.6 and free again at 2.05, while 8 at
  // 2.1 and 9 at 2.3 are each only 0.9 s past their own report. In the case with id 0 both enters
  // get through, but they still start the interval: the stay at 1.2 is held back and the one at
  // 2.15 is reported.
  const std::vector<ThrottleCase> cases = {
      {"a second monster within the interval is reported at once",
       5,
       {{1.0f, true, "Monster", 7}, {1.3f, true, "Monster", 8}},
       "member_member_collision:5,7;member_member_collision:5,8"},
      {"three combatants, each held back for its own second",
       5,
       {{1.0f, true, "Monster", 7}, {1.2f, true, "Player", 8}, {1.4f, true, "Monster", 9}, {1.6f, false, "Monster", 7},
        {2.05f, false, "Monster", 7}, {2.1f, false, "Player", 8}, {2.3f, false, "Monster", 9}, {2.45f, false, "Monster", 9}},
       "member_member_collision:5,7;member_member_collision:5,8;member_member_collision:5,9;"
       "member_member_collision:5,7;member_member_collision:5,9"},
      {"enter and stay share the pair's interval",
       5,
       {{1.0f, false, "Monster", 7}, {1.5f, true, "Monster", 7}, {2.0f, true, "Monster", 7}},
       "member_member_collision:5,7;member_member_collision:5,7"},
      {"an id of 0 or below is not held back on enter, only on stay",
       0,
       {{1.0f, true, "Monster", 7}, {1.1f, true, "Monster", 7}, {1.2f, false, "Monster", 7}, {2.15f, false, "Monster", 7}},
       "member_member_collision:0,7;member_member_collision:0,7;member_member_collision:0,7"},
      {"obstacles have a tenth of a second per obstacle",
       5,
       {{1.0f, true, "Obstacle", 30}, {1.05f, false, "Obstacle", 30}, {1.05f, false, "Obstacle", 31},
        {1.15f, false, "Obstacle", 30}},
       "member_obstacle_collision:5,30;member_obstacle_collision:5,31;member_obstacle_collision:5,30"},
      {"other tags and colliders without a relay are never reported",
       5,
       {{1.0f, true, "Ground", 7}, {1.0f, true, "Untagged", 8}},
       ""},
  };
  for (const ThrottleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Step times begin at about 1.0 again in each case, so the clock, the throttles and the
    // recorders have to start afresh.
    testsupport::ResetWorld();
    SetUp();
    // A bare combatant without a model is enough, because the contact handlers are called
    // directly.
    FightMember m;
    m.id = c.ownId;
    std::map<std::string, engine::Collider*> touchers;
    for (const ContactStep& s : c.steps) {
      // Steps with the same tag and id share one collider, as repeated contacts with one entity
      // would.
      const std::string key = std::string(s.tag) + std::to_string(s.other);
      if (!touchers.contains(key)) touchers[key] = Toucher(s.tag, s.other);
      AdvanceTo(s.at);
      if (s.enter) m.OnTriggerEnter(touchers[key]);
      else m.OnTriggerStay(touchers[key]);
    }
    EXPECT_EQ(TakeCalls(), c.reports);
  }
  FightMember m;
  m.id = 5;
  m.OnTriggerEnter(Toucher("Monster", 3, false));
  // 1 mutes body contacts; SetLockWeaponTrigger uses 1 the other way round, to switch weapon
  // contacts on.
  m.SetLockTrigger(1);
  m.OnTriggerEnter(Toucher("Monster", 4));
  EXPECT_EQ(TakeCalls(), "") << "no relay, then muted";
  m.SetLockTrigger(2);
  // A new id, so no interval from an earlier contact can hold this report back.
  m.OnTriggerEnter(Toucher("Monster", 6));
  EXPECT_EQ(TakeCalls(), "member_member_collision:5,6") << "any value but 1 unmutes";
}

TEST_F(MotionTest, ATagIsClassifiedByTheFirstContactWithItsCollider) {
  FightMember m;
  m.id = 5;
  engine::Collider* c = Toucher("Monster", 7);
  AdvanceTo(1.0f);
  m.OnTriggerEnter(c);
  // The stay comes 1.5 s after the enter, past the pair's one-second interval, so only the tag
  // could stop it. A tag read afresh would be "Ground" and give no report.
  c->gameObject()->set_tag("Ground");
  AdvanceTo(2.5f);
  m.OnTriggerStay(c);
  EXPECT_EQ(TakeCalls(), "member_member_collision:5,7;member_member_collision:5,7");
  // The classification is kept per collider, so changing a tag after the first contact has no
  // effect on the reports.
  EXPECT_EQ(m.ColliderTags.size(), 1u);
}

TEST_F(MotionTest, WeaponContactsAreSwitchedFilteredAndThrottledPerVictim) {
  auto m = Walker(5);
  ASSERT_EQ(m->weaponTriggerEventList.size(), 2u) << "Weapon and Weapon1";
  GameObject* blade = m->weaponTriggerEventList[0]->gameObject();
  EXPECT_EQ(blade->tag(), "MonsterWeapon");
  ASSERT_NE(blade->GetComponent<engine::BoxCollider>(), nullptr);
  EXPECT_TRUE(blade->GetComponent<engine::BoxCollider>()->isTrigger());

  // Four kinds of touched collider: two ordinary victims with intervals of their own, one carrying
  // the attacker's id and one carrying the attacker's tag.
  engine::Collider* victim = Toucher("Player", 9);
  engine::Collider* other = Toucher("Player", 10);
  engine::Collider* own = Toucher("Player", 5);
  engine::Collider* kin = Toucher(m->GetGameObject()->tag(), 11);
  AdvanceTo(1.0f);
  m->OnWeaponTriggerEnter(victim);
  EXPECT_EQ(TakeCalls(), "") << "weapons start muted";

  // 1 switches weapon contacts on and also shows the weapon's object; 0 does the reverse for both.
  m->SetLockWeaponTrigger(1);
  EXPECT_TRUE(blade->activeSelf());
  m->OnWeaponTriggerEnter(victim);
  m->OnWeaponTriggerEnter(victim);
  m->OnWeaponTriggerEnter(own);
  m->OnWeaponTriggerEnter(kin);
  // The enters at 1.0 started the interval of victim 9, so its stay at 1.2 is dropped. Victim 10
  // has no report yet and gets through, and at 1.55 the 0.5 s of victim 9 are over.
  AdvanceTo(1.2f);
  m->OnWeaponTriggerStay(victim);
  m->OnWeaponTriggerStay(other);
  AdvanceTo(1.55f);
  m->OnWeaponTriggerStay(victim);
  EXPECT_EQ(TakeCalls(),
            "weapon_member_collision:5,9;weapon_member_collision:5,9;weapon_member_collision:5,10;"
            "weapon_member_collision:5,9")
      << "enters unthrottled; stays every 0.5 s per victim; own id and own tag never";

  m->SetLockWeaponTrigger(0);
  EXPECT_FALSE(blade->activeSelf());
  m->OnWeaponTriggerEnter(victim);
  EXPECT_EQ(TakeCalls(), "");
}

// ---- hit reactions

struct KnockCase {
  const char* name;
  Vector3 model;
  Vector3 projectile;
  float distance;
  Vector3 end;
};

TEST_F(MotionTest, KnockBackDistancesAndEndPoses) {
  // The push runs level from the projectile to the model, so the projectile's height of 5 in the
  // first row does not count. Diagonally the direction is (1, 0, 1) scaled to length sqrt(8),
  // which is (2, 0, 2), and (2, 0, 2) plus that gives (4, 0, 4). With both at the origin there is
  // no direction, and the model goes back along -z.
  const std::vector<KnockCase> cases = {
      {"from behind pushes forward", Vector3(0, 0, 0), Vector3(0, 5, -2), 3.0f, Vector3(0, 0, 3)},
      {"from the right pushes left", Vector3(1, 0, 1), Vector3(4, 0, 1), 2.0f, Vector3(-1, 0, 1)},
      {"a projectile at the world origin's axis at height 0: straight back", Vector3(0, 0, 0), Vector3(0, 0, 0), 1.5f,
       Vector3(0, 0, -1.5f)},
      {"diagonal", Vector3(2, 0, 2), Vector3(1, 0, 1), std::sqrt(8.0f), Vector3(4, 0, 4)},
  };
  for (const KnockCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = Walker(5, c.model);
    m->HitBack(c.projectile.x, c.projectile.y, c.projectile.z, c.distance);
    testsupport::Frames(6, 0.02f);  // 0.12 s: on the way
    const Vector3 mid = m->GetPosition();
    // A second hit from another side and with a longer distance; if it were accepted, the end pose
    // would be different.
    m->HitBack(c.projectile.x + 9, 0, c.projectile.z, 9.0f);  // ignored while moving
    testsupport::Frames(10, 0.02f);
    ExpectNear(m->GetPosition(), c.end, 1e-3f, "end pose");
    EXPECT_GT(engine::math::Distance(mid, c.model), 0.0f);
    EXPECT_LT(engine::math::Distance(mid, c.model), c.distance);
    // Frees id 5 for the next case, with a frame for the removal to take effect.
    fm->DelFightMember(5);
    testsupport::Frames(1);
  }
}

TEST_F(MotionTest, AHitBackSequenceRefusesPathMovesUntilItEndsEitherWay) {
  auto m = Walker(5);
  m->isNpc = true;
  // The flag tells whether path moves are allowed again once the sequence is over: true here,
  // false in the last part of this test.
  m->InitSequence(true);
  m->AddShake(0.3f, 0.3f, 0.2f, 10);
  m->AddScale(1.2f, 1.2f, 1.2f, 0.1f, "");
  m->PlaySequence();
  m->GotoPosition(3, 0, 3, nullptr, false, true);
  // A zero target stands for no accepted move, so the refused call must leave it at zero.
  EXPECT_EQ(m->AiMoveTargetPos, Vector3(0.0f)) << "refused while the sequence plays";
  testsupport::Frames(20, 0.02f);
  EXPECT_TRUE(m->CanGotoPosition) << "completed";

  // Killed by an obstacle contact: the refusal ends with the sequence all the same.
  m->InitSequence(true);
  m->AddShake(0.3f, 0.3f, 1.0f, 10);
  m->PlaySequence();
  // Only 0.06 s pass, so the sequence is still running when the obstacle is touched.
  testsupport::Frames(3, 0.02f);
  EXPECT_FALSE(m->CanGotoPosition);
  // The contact handler ends the sequence itself, and this way out has to lift the refusal just as
  // completion does.
  m->OnTriggerEnter(Toucher("Obstacle", 40));
  EXPECT_FALSE(m->HitBackSequence->IsActive());
  EXPECT_TRUE(m->CanGotoPosition);
  m->GotoPosition(3, 0, 3, nullptr, false, true);
  ExpectNear(m->AiMoveTargetPos, Vector3(3, 0, 3), 1e-5f, "accepted");

  // A sequence that keeps the combatant still stays refusing after it ends.
  m->Stop();
  m->InitSequence(false);
  const Vector3 body = m->GetChildPosition("Body");
  // The body must end exactly one unit along z, although 99 is passed as the distance.
  m->AddMove(0, 0, 1, 0.1f, 99.0f, "Body");
  m->PlaySequence();
  testsupport::Frames(10, 0.02f);
  EXPECT_FALSE(m->CanGotoPosition);
  ExpectNear(m->GetChildPosition("Body"), body + Vector3(0, 0, 1), 1e-3f, "the node moved by the vector, distance unused");
}

TEST_F(MotionTest, ColliderGeometry) {
  auto m = Walker(5);
  m->isNpc = true;  // turns its root
  // Type 1 puts the centre at half the length, 4 / 2 = 2, so the box starts at its node. Type 0
  // with the same size expects 1.5, and the type 2 row expects the same length and centre as the
  // row before it.
  struct SizeCase {
    float size;
    int type;
    float length;
    float centre;
  } sizes[] = {{4.0f, 1, 4.0f, 2.0f}, {4.0f, 0, 4.0f, 1.5f}, {6.0f, 2, 4.0f, 1.5f}};
  auto* box = m->GetMemberChild("Collider")->GetComponent<engine::BoxCollider>();
  for (const auto& c : sizes) {
    m->SetColliderSize(c.size, "Collider", c.type);
    EXPECT_FLOAT_EQ(box->size().z, c.length) << c.type;
    EXPECT_FLOAT_EQ(box->center().z, c.centre) << c.type;
  }
  // Gives a length of 1 with the centre at 0.5, so the box reaches from its node to one unit in
  // front of it.
  m->SetColliderSize(1.0f, "Collider", 1);
  m->SetFace(0, 90, 0);
  m->SetRotation(0, 90, 0);
  // Four corners at floor height. Before the turn the front right one is (0.5, 0, 1); a yaw of 90
  // degrees takes it to (1, 0, -0.5).
  const auto rect = m->GetColliderRect();
  ASSERT_EQ(rect.size(), 4u);
  // Turned to +x: front is +x, right is -z; the box's centre (0, 1, 0.5) turns with the node.
  ExpectNear(rect[0], Vector3(1.0f, 0.0f, -0.5f), 1e-4f, "front right");
  ExpectNear(rect[3], Vector3(0.0f, 0.0f, 0.5f), 1e-4f, "back left");
  m->SetColliderEnable(0.0f, "Collider");
  EXPECT_FALSE(box->enabled());
  // Called while the box is off, so this shows that 0.5 does not switch it on.
  m->SetColliderEnable(0.5f, "Collider");
  EXPECT_FALSE(box->enabled());
  m->SetColliderEnable(1.0f, "Collider");
  EXPECT_TRUE(box->enabled());
  // A node that is not found gives one error per call, and the call does nothing else that the
  // test would notice.
  engine::LogCapture log;
  m->SetColliderEnable(1.0f, "Nope");
  m->SetColliderSize(1.0f, "Nope", 1);
  EXPECT_EQ(CountContaining(log, "找不到对应的节点!!!!"), 2);
  EXPECT_EQ(log.Count(engine::LogType::Error), 2u);
}

// ---- movement

struct PathCase {
  const char* name;
  Vector3 start;
  Vector3 target;
};

TEST_F(MotionTest, PathMovesGoAroundABlockedCellAndArriveFromEverySide) {
  // A wall of cells across x = -1..1 at z = 0 (the cells' centres at x + 0.5).
  for (int x = 8; x <= 11; ++x) grid->SetWalkable(x, 10, false);
  // The first two rows cross the wall in both directions. The third runs along z = 0.5, the row of
  // blocked cells, and meets the wall end on; the last one passes south of it.
  const std::vector<PathCase> cases = {
      {"north, through the wall", Vector3(0.5f, 0, -3.5f), Vector3(0.5f, 0, 3.5f)},
      {"south, target behind", Vector3(0.5f, 0, 3.5f), Vector3(0.5f, 0, -3.5f)},
      {"east", Vector3(-4.5f, 0, 0.5f), Vector3(4.5f, 0, 0.5f)},
      {"west", Vector3(4.5f, 0, -2.5f), Vector3(-4.5f, 0, -2.5f)},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = Walker(5, c.start);
    m->SetNpcFlag(true);
    int reached = 0;
    // The handler adds the id it is given, so a final sum of 5 means exactly one call for
    // combatant 5; two calls would give 10.
    m->GotoPosition(c.target.x, c.target.y, c.target.z, [&reached](int who) { reached += who; }, false, true);
    bool stoodInWall = false;
    std::string finish;
    // Runs until the first script report, for at most 300 frames or 6 s; a move that never reports
    // leaves finish empty and fails below.
    for (int f = 0; f < 300 && finish.empty(); ++f) {
      testsupport::Frames(1, 0.02f);
      const Vector3 p = m->GetPosition();
      // A negative index means the position is outside the grid, so it is ruled out before the
      // cell is looked up.
      if (grid->NodeIndexAt(p) >= 0 && !grid->IsWalkable(grid->NodeIndexAt(p))) stoodInWall = true;
      finish = TakeCalls();
    }
    EXPECT_EQ(finish, "ai_move_target_finish:0,5");
    Vector3 p = m->GetPosition();
    // The script hears of the move about 2 units before the target, while the handler waits for
    // the agent to arrive, which is why the two are checked at different times.
    EXPECT_LE(std::hypot(p.x - c.target.x, p.z - c.target.z), 2.0f + 0.1f) << "reported within the margin";
    EXPECT_GT(std::hypot(p.x - c.target.x, p.z - c.target.z), 1.0f) << "not when already there";
    EXPECT_FALSE(stoodInWall);
    // Another 3 s take the agent the rest of the way, during which the script must not be told a
    // second time.
    testsupport::Frames(150, 0.02f);
    EXPECT_EQ(TakeCalls(), "") << "once per move";
    EXPECT_EQ(reached, 5) << "the agent's own arrival calls the handler";
    p = m->GetPosition();
    EXPECT_LT(std::hypot(p.x - c.target.x, p.z - c.target.z), 0.25f);
    fm->DelFightMember(5);
    testsupport::Frames(1);
  }
}

TEST_F(MotionTest, RefusedPathMovesAndStop) {
  auto m = Walker(5);
  engine::LogCapture log;
  // Differs from the accepted call below only in its last argument, which makes this one a
  // refusal.
  m->GotoPosition(1, 0, 1, nullptr, false, false);
  EXPECT_EQ(m->AiMoveTargetPos, Vector3(0.0f));
  EXPECT_FALSE(m->ai->destination().has_value()) << "the agent is left as it was";
  EXPECT_TRUE(log.Has(engine::LogType::Log, "进入不寻路的"));
  m->GotoPosition(1, 0, 1, nullptr, false, true);
  // Stop both halts the agent and clears the recorded target.
  m->Stop();
  EXPECT_FALSE(m->ai->canMove);
  EXPECT_EQ(m->AiMoveTargetPos, Vector3(0.0f));
}

TEST_F(MotionTest, FollowStepsAreHundredthsOfTheSpeedPerFrameAtAnyFrameRate) {
  for (float delta : {1.0f / 30.0f, 1.0f / 60.0f}) {
    auto a = Walker(5);
    // Keeps the path agent from adding movement of its own to the measured steps.
    a->ai->canMove = false;
    auto b = Walker(7, Vector3(0, 0, 20));
    b->ai->canMove = false;
    // A speed of 50 gives 50 / 100 = 0.5 units per frame, so four frames cover 2.0 toward the
    // member at z = 20, whether a frame lasts 1/30 or 1/60 s.
    a->MoveToMember(7, 50.0f, 0, 0, 0);
    testsupport::Frames(4, delta);
    EXPECT_NEAR(a->GetPosition().z, 2.0f, 1e-4f) << delta;
    a->StopMoveToMember();
    // No member has id 99, so the combatant must stay where the stopped move left it.
    a->MoveToMember(99, 10.0f, 0, 0, 0);
    testsupport::Frames(1, delta);
    EXPECT_NEAR(a->GetPosition().z, 2.0f, 1e-4f) << "unknown id: nothing";
    fm->DelFightMember(5);
    fm->DelFightMember(7);
    testsupport::Frames(1);
  }
}

TEST_F(MotionTest, QuickYawArcAndDeathFlight) {
  struct Yaw {
    float x, z, angle;
  } yaws[] = {{0, -5, 180}, {5, 0, 90}, {-5, 0, 270}, {0, 5, 0}};
  auto m = Walker(5);
  m->ai->canMove = false;
  for (const Yaw& y : yaws) {
    m->LookAtTarget(y.x, y.z, true);
    testsupport::Frames(8, 0.02f);
    // The comparison goes through DeltaAngle because 270 and -90, or 0 and 360, are the same
    // heading.
    EXPECT_NEAR(engine::math::DeltaAngle(m->GetGameObject()->transform()->eulerAngles().y, y.angle), 0.0f, 0.1f) << y.x << "," << y.z;
  }
  m->TranslateToTarget4Curve(4, 0, 0, 0, 2);
  testsupport::Frames(25, 0.02f);  // t = 0.5
  ExpectNear(m->GetPosition(), Vector3(2, 2, 0), 1e-3f, "the arc's top");
  testsupport::Frames(30, 0.02f);
  EXPECT_NEAR(m->GetPosition().x, 4.0f, 1e-3f);

  m->SetPosition(1, 0, 0);
  // The distance is measured from the explosion at the origin. The body starts at x = 1 and lands
  // at x = 6; counted from the body it would be 7.
  m->SetDieFly(0, 0, 0, 1, 2, 6, 0.5f, 0.5f);
  // The agent is switched off for the flight, so it does not steer the body at the same time.
  EXPECT_FALSE(m->ai->enabled());
  testsupport::Frames(40, 0.02f);
  ExpectNear(m->GetPosition(), Vector3(6, 0, 0), 1e-3f, "6 units from the explosion, landed");
}

// ---- animation

TEST_F(MotionTest, AnimationOperationsAndClipEventsReachTheScripts) {
  auto m = Walker(5);
  m->ai->canMove = false;
  engine::Animator* anim = m->animator.get();
  ASSERT_NE(anim, nullptr);
  ASSERT_NE(m->aniCallBack.get(), nullptr);
  EXPECT_EQ(m->aniCallBack->gameObject(), anim->gameObject());

  // Speed is given in hundredths, so 150 plays at 1.5.
  m->PlayAnimation("Attack", 150);
  EXPECT_FLOAT_EQ(anim->speed(), 1.5f);
  EXPECT_TRUE(m->HashState("Attack"));
  // The length is asked for under "Swing", not under the state name "Attack"; an unknown name
  // gives 0.
  EXPECT_FLOAT_EQ(m->GetAnimationTime("Swing"), 0.5f);
  EXPECT_FLOAT_EQ(m->GetAnimationTime("Nothing"), 0.0f);
  // Frames of 0.1 s at speed 1.5: the events at 0.25 and 0.4 fall inside frames 2 and 3.
  testsupport::Frames(1, 0.1f);
  EXPECT_EQ(TakeCalls(), "");
  // Each frame moves the clip by 0.1 * 1.5 = 0.15. This one goes from 0.15 to 0.30 and passes the
  // event at 0.25; the next ends at 0.45 and passes the one at 0.4.
  testsupport::Frames(1, 0.1f);
  EXPECT_EQ(TakeCalls(), "member_animation:5,Swing");
  testsupport::Frames(1, 0.1f);
  const std::string gap = TakeCalls();
  // Only the beginning is compared, because the number may be printed with further digits.
  ASSERT_EQ(gap.rfind("on_swing_gap:5,0.15", 0), 0u) << gap;
  testsupport::Frames(5, 0.1f);
  EXPECT_TRUE(m->HashState("Idle")) << "back by exit time";
  EXPECT_EQ(TakeCalls(), "") << "each event once";

  // A speed of 0 switches the animator off and leaves its speed value alone, which is how the 1.5
  // is still there on resuming.
  m->PlayAnimation("Idle", 0);
  EXPECT_FALSE(anim->enabled()) << "speed 0 freezes";
  m->ContinuePlayAnimator();
  EXPECT_TRUE(anim->enabled());
  EXPECT_FLOAT_EQ(anim->speed(), 1.5f) << "resumed at its speed";
}

struct TransitionCase {
  const char* name;
  std::vector<const char*> triggers;  // set before the frame
  const char* stateAfter;
};

TEST_F(MotionTest, TriggersStaySetUntilATransitionConsumesThem) {
  // In the second case Roll is set first, yet Attack is taken: the order of the state's
  // transitions decides, not the order of the calls.
  const std::vector<TransitionCase> cases = {
      {"a trigger takes its transition", {"Attack"}, "Attack"},
      {"the first transition in order wins; the other trigger waits", {"Roll", "Attack"}, "Attack"},
      {"a trigger set twice is consumed once", {"Roll", "Roll"}, "Roll"},
  };
  for (const TransitionCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = Walker(5);
    m->ai->canMove = false;
    for (const char* t : c.triggers) m->SetAnimationTrigger(t, 100);
    testsupport::Frames(1, 0.02f);
    EXPECT_TRUE(m->HashState(c.stateAfter));
    const bool rollLeft = m->animator->GetTriggerSet("Roll");
    // The expected value is read from the case's name. A new or renamed case must contain "other
    // trigger waits" exactly when Roll should stay set.
    EXPECT_EQ(rollLeft, std::string(c.name).find("other trigger waits") != std::string::npos);
    // Clearing drops a trigger that is still waiting, which would otherwise fire at a later
    // transition.
    m->AnimatorClear();
    EXPECT_FALSE(m->animator->GetTriggerSet("Roll"));
    fm->DelFightMember(5);
    testsupport::Frames(1);
  }
}

TEST_F(MotionTest, StateHooksReportOnceAndRestoreTheTimeScaleOnEveryExit) {
  auto m = Walker(5);
  m->ai->canMove = false;
  // Roll: enter and exit reported.
  m->SetAnimationTrigger("Roll", 100);
  testsupport::Frames(20, 0.05f);
  EXPECT_EQ(TakeCalls(), "roll_enter:;roll_exit:");

  // Report: once per entry after a full cycle; left early it reports nothing.
  m->SetAnimationTrigger("Report", 100);
  // 0.2 s is less than one cycle of the state, so leaving now must give no report.
  testsupport::Frames(4, 0.05f);
  m->SetAnimationTrigger("Back", 100);
  testsupport::Frames(2, 0.05f);
  EXPECT_EQ(TakeCalls(), "");
  m->SetAnimationTrigger("Report", 100);
  // Two seconds in the state still give one report, because it is made once per entry and not once
  // per cycle.
  testsupport::Frames(40, 0.05f);
  EXPECT_EQ(TakeCalls(), "on_state:5,Spin");
  m->SetAnimationTrigger("Back", 100);
  testsupport::Frames(2, 0.05f);

  // The time scale: set while the state plays, back to 1 when it is left, also by disabling.
  struct Exit {
    const char* name;
    std::function<void()> leave;
  } exits[] = {
      {"a transition", [&] { m->SetAnimationTrigger("Back", 100); testsupport::Frames(2, 0.05f); }},
      {"a disabled animator", [&] { m->PlayAnimation("Slow", 0); }},
      {"a destroyed model", [&] { fm->DelFightMember(5); testsupport::Frames(1); }},
  };
  for (const Exit& e : exits) {
    SCOPED_TRACE(e.name);
    if (m->GetGameObject() != nullptr) {
      // Switches the animator back on after the row that disabled it; otherwise the trigger would
      // not be taken.
      m->ContinuePlayAnimator();
      m->SetAnimationTrigger("Slow", 100);
      testsupport::Frames(3, 0.05f);
      EXPECT_FLOAT_EQ(engine::Time::timeScale(), 0.5f);
    }
    e.leave();
    EXPECT_FLOAT_EQ(engine::Time::timeScale(), 1.0f);
  }
}

TEST_F(MotionTest, AMissingHookFunctionIsLoggedOncePerHookAndName) {
  // Drops the recorders that SetUp registered, so the hook finds no function under 'on_state'.
  EventManager::ResetForTests();
  auto m = Walker(5);
  m->ai->canMove = false;
  engine::LogCapture log;
  m->SetAnimationTrigger("Report", 100);
  testsupport::Frames(60, 0.05f);  // five cycles past the first
  EXPECT_EQ(CountContaining(log, "no script function 'on_state'"), 1);
}

struct DragCase {
  const char* name;
  std::vector<Vector3> drags;  // (x, y, 0) of successive TouchBegin calls, each held 10 frames
  bool turns;
  float heading;               // final yaw of node "Character"
};

TEST_F(MotionTest, TouchSteeringStartsPastItsThresholdAndFollowsTheDrag) {
  // A drag along +x means yaw 90 and one along +y means 180, so y on the screen counts toward -z.
  // The drag of 5 in the last case is far below the starting threshold but still steers, because
  // the 40 before it has already started the turn.
  const std::vector<DragCase> cases = {
      {"a drag of 30 does not turn", {Vector3(30, 0, 0)}, false, 0.0f},
      {"a drag of 40 turns toward it", {Vector3(40, 0, 0)}, true, 90.0f},
      {"then a short drag elsewhere turns that way", {Vector3(40, 0, 0), Vector3(0, 5, 0)}, true, 180.0f},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto hero = fm->CreateFightMember(3, "Motion/Hero", 0, 0, 0, 0, 0, 0);
    ASSERT_TRUE(hero && hero->ct);
    GameObject* character = hero->GetMemberChild("Character");
    for (const Vector3& d : c.drags) {
      hero->TouchBegin(d.x, d.y);
      // Held for 60 frames, 3 s in all, so the node has time to come round to within half a degree
      // of the heading.
      testsupport::Frames(60, 0.05f);
    }
    EXPECT_EQ(hero->ct->isMove, c.turns);
    EXPECT_NEAR(engine::math::DeltaAngle(character->transform()->eulerAngles().y, c.heading), 0.0f, 0.5f);
    // Only the "Character" node turns; the root's position must not change.
    EXPECT_EQ(hero->GetPosition(), Vector3(0.0f)) << "steering never moves";
    hero->TouchEnd();
    EXPECT_FALSE(hero->ct->isMove);
    // The stored direction is cleared with the touch, so nothing of this drag is left on it.
    EXPECT_EQ(hero->ct->disNormal, Vector3(0.0f));
    fm->DelFightMember(3);
    testsupport::Frames(1);
  }
}

TEST_F(MotionTest, TheAfterimageTrailSpawnsFadesAndEmpties) {
  GameObject* go = GameObject::Create("Body");
  auto* trail = go->AddComponent<AboutVFXGhostTrail>();
  // Lifetime and fade keep the component's defaults here, so the limit of 5 and the nine frames
  // below both depend on them.
  trail->openGhostTrail = true;
  std::vector<std::size_t> counts;
  for (int f = 0; f < 20; ++f) {
    trail->Advance(0.1f);
    counts.push_back(trail->ghostList.size());
  }
  EXPECT_LE(*std::max_element(counts.begin(), counts.end()), 5u);
  trail->openGhostTrail = false;
  for (int f = 0; f < 9; ++f) trail->Advance(0.1f);
  EXPECT_TRUE(trail->ghostList.empty()) << "gone 0.8 s after the last one";
}

// ---- aim lines

class AimLineTest : public MotionTest {
protected:
  void SetUp() override {
    MotionTest::SetUp();
    m = Walker(5);
    // The muzzle moves with the model, so the agent is held still to keep the expected line points
    // fixed.
    m->ai->canMove = false;
  }
  // The layer decides whether the aim lines see the box; "Wall" is the one they stop at in these
  // tests.
  GameObject* WallAt(const Vector3& centre, const Vector3& size, const char* layer = "Wall") {
    GameObject* w = GameObject::Create("wall");
    w->set_layer(engine::LayerMask::NameToLayer(layer));
    w->transform()->set_position(centre);
    w->AddComponent<engine::BoxCollider>()->set_size(size);
    return w;
  }
  std::shared_ptr<FightMember> m;
};

TEST_F(AimLineTest, ASingleLineEndsAtTheWallOrKeepsItsPoints) {
  // One unit deep and centred at z = 8.5, so the near face is at 8. From the muzzle at z = 2 the
  // midpoint is then (2 + 8) / 2 = 5.
  GameObject* wall = WallAt(Vector3(0, 1, 8.5f), Vector3(10, 4, 1));
  m->CreateAimLine("Motion/AimLine", "Muzzle", 0, 0.3f, "line");
  engine::LineRenderer* line = m->lineRenderer.get();
  ASSERT_NE(line, nullptr);
  ExpectNear(line->GetPosition(0), Vector3(0, 1, 2.0f), 1e-4f, "start at the node");
  ExpectNear(line->GetPosition(1), Vector3(0, 1, 5.0f), 1e-4f, "midpoint");
  ExpectNear(line->GetPosition(2), Vector3(0, 1, 8.0f), 1e-4f, "wall face");
  EXPECT_FLOAT_EQ(line->endWidth, 0.3f);
  m->ClearAimLine();
  // The same wall, now tagged as penetrable. The line was switched off by the clear, and the new
  // call must neither switch it on nor change its width from 0.3 to 0.5.
  wall->set_tag("Penetrating");
  m->CreateAimLine("Motion/AimLine", "Muzzle", 0, 0.5f, "line");
  EXPECT_FALSE(line->enabled) << "a penetrating hit keeps the line as it was";
  EXPECT_FLOAT_EQ(line->endWidth, 0.3f);
  m->SetAimPosition(3, 1, 3);
  // In "target" mode the line ends at the point given to SetAimPosition, with the wall still in
  // place.
  m->CreateAimLine("Motion/AimLine", "Muzzle", 0, 0.5f, "target");
  EXPECT_TRUE(line->enabled);
  ExpectNear(line->GetPosition(2), Vector3(3, 1, 3), 1e-4f, "target");
}

// Where the line from start toward aim meets the wall face z = face (aim itself when nearer).
Vector3 Cut(const Vector3& start, const Vector3& aim, float face) {
  // Also keeps the division below valid: past this line aim.z is beyond the face, and with the
  // start in front of the face the divisor is positive.
  if (aim.z <= face) return aim;
  return start + (aim - start) * ((face - start.z) / (aim.z - start.z));
}

// The truncation value picks how much of the last line remains when a wall is hit: 1 leaves half
// and 0 leaves nine tenths.
struct FanCase {
  const char* name;
  bool wall;
  int truncation;
  float lastShare;  // the last line's share of its length
};

TEST_F(AimLineTest, FansAndChainsStopAtWalls) {
  // Start (0, 1, 2) at the muzzle; target (0, 1, 4.5); aims 4 beyond it at -20, 0 and +20 degrees.
  const Vector3 start(0, 1, 2), target(0, 1, 4.5f);
  // The middle aim is (0, 1, 8.5). The outer ones are at z = 4.5 + 4 * cos 20, about 8.26, so all
  // three lie beyond the wall's face at 6.5.
  std::vector<Vector3> aims;
  for (float a : {-20.0f, 0.0f, 20.0f})
    aims.push_back(target + Vector3(std::sin(a * engine::math::Deg2Rad), 0, std::cos(a * engine::math::Deg2Rad)) * 4.0f);
  const std::vector<FanCase> cases = {
      {"no wall: beyond the target at -20, 0, +20, nothing shortened", false, 1, 1.0f},
      {"a wall: each stops there, the last at half length", true, 1, 0.5f},
      {"a wall, nine tenths for the last", true, 0, 0.9f},
  };
  for (const FanCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Centred at z = 7 and one unit deep, which gives the face at 6.5 that Cut is called with
    // below.
    GameObject* wall = c.wall ? WallAt(Vector3(0, 1, 7.0f), Vector3(30, 4, 1)) : nullptr;
    m->CreateMultipleAimLine("Motion/AimLine", "Muzzle", 4.0f, 0.2f, "", 3, c.truncation, target.x, target.y, target.z,
                             0.0f, -20.0f, 20.0f);
    ASSERT_EQ(m->lineRendererList.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      engine::LineRenderer* line = m->lineRendererList[i].get();
      EXPECT_EQ(line->gameObject()->name(), "aimLine_" + std::to_string(i));
      Vector3 end = c.wall ? Cut(start, aims[i], 6.5f) : aims[i];
      // Shortening applies to the last line only and comes after the cut, measured from the
      // muzzle.
      if (i == 2) end = start + (end - start) * c.lastShare;
      ExpectNear(line->GetPosition(0), start, 1e-4f, "fanned from one start");
      ExpectNear(line->GetPosition(2), end, 2e-3f, "line " + std::to_string(i));
      // The recorded point is the full aim, neither cut at the wall nor shortened.
      ExpectNear(m->GetLineTargetPos(static_cast<int>(i)), aims[i], 1e-3f, "recorded aim");
    }
    // An index past the three recorded points gives the combatant's own position.
    ExpectNear(m->GetLineTargetPos(5), m->GetPosition(), 1e-5f, "outside the recorded points");
    // Destroy is followed by a frame, so this wall is gone before the next case puts up its own in
    // the same place.
    if (wall) engine::Destroy(wall);
    testsupport::Frames(1);
  }
  // A chain: with everyAngle 0 the second line starts where the first met the wall.
  WallAt(Vector3(0, 1, 7.0f), Vector3(30, 4, 1));
  // Both angles are 0 as well, so the second line leaves in the same direction from the end of the
  // first.
  m->CreateMultipleAimLine("Motion/AimLine", "Muzzle", 4.0f, 0.2f, "", 2, 1, 0, 1, 4.5f, 0.0f, 0.0f, 0.0f);
  ExpectNear(m->lineRendererList[1]->GetPosition(0), m->lineRendererList[0]->GetPosition(2), 1e-5f, "chained");

  // "blue" is not a colour the call acts on, so the line stays white.
  m->ChangeLineEndColor("blue", 2, "Motion/AimLine", "Muzzle");
  EXPECT_EQ(m->lineRendererList[0]->endColor, engine::Vector4(1, 1, 1, 1));
  // The count of 2 covers the lines at index 0 and 1. The list still holds a third line from the
  // fans, which must stay white.
  m->ChangeLineEndColor("red", 2, "Motion/AimLine", "Muzzle");
  EXPECT_EQ(m->lineRendererList[1]->startColor, engine::Vector4(1, 0, 0, 1));
  EXPECT_EQ(m->lineRendererList[2]->endColor, engine::Vector4(1, 1, 1, 1));
  m->ClearMultipleAimLine();
  for (auto& l : m->lineRendererList) EXPECT_FALSE(l->enabled);
}

}  // namespace
