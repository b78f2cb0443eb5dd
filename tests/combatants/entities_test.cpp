// The battle's first entities on packed bundles, through the director's operations:
// combatants (set-up, step, queries, visibility, bad input), effects under the play throttle,
// obstacles over the path-finding grid, and the teardown.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "combatants/FightEffect.h"
#include "combatants/FightMember.h"
#include "combatants/FightObstacle.h"
#include "combatants/VisbleEvent.h"
#include "engine/animation/animator.h"
#include "engine/audio/audio.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/script_error.h"
#include "engine/physics/colliders.h"
#include "engine/physics/rigidbody.h"
#include "tests/combatants/combatants_fixture.h"

namespace {

using combatants_test::BattleTest;
using engine::GameObject;
using engine::LogType;
using engine::Vector3;

// Compares each component on its own with a tolerance of 1e-4, so one failure shows which axis is
// off, and the test carries on.
void ExpectNear(const Vector3& got, const Vector3& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

// Steps run per firing of the host's update hook, counted through the combatant's timer set.
int StepsPerFiring(FightMember& m) {
  // A timer with zero delay ticks once per step, so a step attached twice would give 2 and a
  // detached one 0. The first firing only activates the timer, hence the second reset of the
  // counter. The callback holds a reference to this local, so timer 77 has to be removed before
  // returning. Each call fires the shared hook three times, which also steps every other
  // subscriber.
  int steps = 0;
  m.mTimer.AddTimer(0.0f, 77, [&steps](int) { ++steps; });
  GameLoop::onUpdate.Fire();  // the timer becomes active
  steps = 0;
  GameLoop::onUpdate.Fire();
  m.mTimer.RemoveTimer(77);
  GameLoop::onUpdate.Fire();
  return steps;
}

// Follows one combatant from creation to deletion. The hook count is taken before creation, so the
// test can show that exactly one step is added and that the same one is taken away.
TEST_F(BattleTest, ACombatantModelIsSetUpRenamedParentedAndAnswersPositions) {
  const std::size_t hooked = GameLoop::onUpdate.Count();
  auto m = fm->CreateFightMember(12, "Fighters/Knight", 1.0f, 0.0f, 2.0f, 0.0f, 90.0f, 0.0f);
  ASSERT_TRUE(m);
  EXPECT_EQ(fm->MemberDict.at(12), m);
  GameObject* model = m->GetGameObject();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->name(), "Knight(12)");
  EXPECT_EQ(model->transform()->parent(), shadows->transform());
  // The model is parented under the shadow object, yet its world position has to equal the
  // position passed in.
  ExpectNear(model->transform()->position(), Vector3(1.0f, 0.0f, 2.0f), "world position kept under the shadow parent");
  EXPECT_NEAR(model->transform()->eulerAngles().y, 90.0f, 1e-3f);

  EXPECT_TRUE(m->IsStepAttached());
  EXPECT_EQ(GameLoop::onUpdate.Count(), hooked + 1);
  EXPECT_EQ(StepsPerFiring(*m), 1);
  ASSERT_TRUE(m->boxCollider.get());
  EXPECT_TRUE(m->boxCollider->isTrigger());
  ASSERT_TRUE(m->rigidbody.get());
  EXPECT_FALSE(m->rigidbody->useGravity());
  ASSERT_TRUE(m->triggerEvent.get()) << "the body carries the collision relay";
  EXPECT_EQ(m->triggerEvent->id, 12);
  EXPECT_EQ(m->triggerEvent->gameObject(), m->boxCollider->gameObject());
  EXPECT_NE(model->GetComponent<engine::AudioSource>(), nullptr) << "an audio source is added";
  ASSERT_TRUE(m->animator.get());
  EXPECT_EQ(m->animator->gameObject()->name(), "Rig");
  ASSERT_TRUE(m->visbleEvent.get());
  EXPECT_EQ(m->visbleEvent->id, 12);
  EXPECT_EQ(m->visbleEvent->gameObject()->name(), "Body");

  ExpectNear(m->GetPosition(), Vector3(1.0f, 0.0f, 2.0f), "GetPosition");
  // The expected heights build on the root at y = 0: the collider centre adds 1, giving (1, 1, 2),
  // and the box height adds 2, giving (1, 2, 2).
  ExpectNear(m->GetBodyPosition(), Vector3(1.0f, 1.0f, 2.0f), "GetBodyPosition adds the collider centre");
  ExpectNear(m->GetCenterPosition(), Vector3(1.0f, 1.2f, 2.0f), "GetCenterPosition");
  ExpectNear(m->GetHeightPosition(false), Vector3(1.0f, 2.0f, 2.0f), "GetHeightPosition raises by the box height");
  // Extents are half sizes, so (0.25, 1, 0.5) stands for a world box of 0.5 × 2 × 1.
  ExpectNear(m->GetBodyBoundsSize(), Vector3(0.25f, 1.0f, 0.5f), "the skinned bounds' world extents");
  m->isNpc = true;
  // The yaw of 90 degrees passed at creation turns the +z forward axis to +x. The flag is set
  // first because it decides which node gives the facing: the root here, a node "Character" for a
  // player model.
  ExpectNear(m->GetForward(), Vector3(1.0f, 0.0f, 0.0f), "a computer-driven combatant turns its root");
  ExpectNear(m->GetChildPosition("Collider"), Vector3(1.0f, 0.0f, 2.0f), "GetChildPosition");
  ExpectNear(m->GetChildPosition("Nothing"), Vector3(0.0f), "an absent node answers zero");
  EXPECT_EQ(m->GetMemberChild("Body"), m->visbleEvent->gameObject());

  m->SetPosition(3.0f, 0.0f, 4.0f);
  ExpectNear(m->GetPosition(), Vector3(3.0f, 0.0f, 4.0f), "moved");

  // Deleted: the step goes, the entry goes, the last stored position stays.
  fm->DelFightMember(12);
  EXPECT_FALSE(fm->MemberDict.contains(12));
  EXPECT_FALSE(m->IsStepAttached());
  EXPECT_EQ(GameLoop::onUpdate.Count(), hooked);
  // The test still holds the combatant, so it can be queried after deletion: the model is null at
  // once, and the position falls back to the last stored value, (3, 0, 4).
  EXPECT_EQ(m->GetGameObject(), nullptr);
  ExpectNear(m->GetPosition(), Vector3(3.0f, 0.0f, 4.0f), "last known position");
  // Deletion detaches the step but leaves the active flag as it was, so IsActive does not tell
  // whether a combatant still has a model.
  EXPECT_TRUE(m->IsActive());
  // The scene lookup by name is made only after a frame has run, unlike the null model, which is
  // checked straight after deletion.
  testsupport::Frames(1);
  EXPECT_EQ(GameObject::Find("Knight(12)"), nullptr);
}

TEST_F(BattleTest, ResetModelKeepsThePoseAndTheEngineName) {
  auto m = fm->CreateFightMember(4, "Fighters/Knight", 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  // Swapping the model skips the renaming done at creation, so the new instance has the engine's
  // clone name and not "Squire(4)".
  m->resetModel("Fighters/Squire");
  ASSERT_NE(m->GetGameObject(), nullptr);
  EXPECT_EQ(m->GetGameObject()->name(), "Squire(Clone)");
  ExpectNear(m->GetPosition(), Vector3(2.0f, 0.0f, 0.0f), "pose kept");
  // The swap happens while a step is already attached; a second attachment would show here as 2.
  EXPECT_EQ(StepsPerFiring(*m), 1);
}

TEST_F(BattleTest, SetActiveAttachesTheStepOnceAndAnInactiveCombatantRunsNone) {
  auto m = fm->CreateFightMember(3, "Fighters/Knight", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  // Both states are set twice, since a repeated activation must not attach a second step. While
  // inactive, the count stays 0 even though a timer was added, because the timer set advances only
  // within the step.
  m->SetActive(false);
  m->SetActive(false);
  EXPECT_EQ(StepsPerFiring(*m), 0);
  EXPECT_FALSE(m->IsActive());
  m->SetActive(true);
  m->SetActive(true);
  EXPECT_EQ(StepsPerFiring(*m), 1);
}

TEST_F(BattleTest, AReplacedCombatantStaysInTheSceneUnreachableByTheDirector) {
  engine::LogCapture log;
  auto first = fm->CreateFightMember(7, "Fighters/Knight", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  // The dictionary holds one combatant per id, so the second creation takes over entry 7 and logs
  // a warning, but does not dispose the first one.
  auto second = fm->CreateFightMember(7, "Fighters/Squire", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(fm->MemberDict.at(7), second);
  EXPECT_TRUE(log.HasContaining(LogType::Warning, "combatant 7 replaced"));
  fm->Release();
  EXPECT_NE(first->GetGameObject(), nullptr) << "the teardown does not reach the replaced one";
  EXPECT_TRUE(first->IsStepAttached());
  EXPECT_EQ(second->GetGameObject(), nullptr);
  // Release walks the filed entries and so misses the replaced combatant, whose step is still on
  // the shared hook. The test has to dispose it by hand.
  first->Dispose();
}

TEST_F(BattleTest, AMissingModelLogsAndFilesTheCombatantWithoutModel) {
  engine::LogCapture log;
  const std::size_t hooked = GameLoop::onUpdate.Count();
  // An absent model is logged and does not throw: the caller still gets a combatant filed under
  // its id, but with no model and no step. Callers must check GetGameObject, not the returned
  // pointer or IsActive.
  auto m = fm->CreateFightMember(9, "Fighters/Ghost", 1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_TRUE(log.Has(LogType::Error, "FightMember.Initialize: game_model:Fighters/Ghost 为空"));
  EXPECT_EQ(fm->MemberDict.at(9), m);
  EXPECT_EQ(m->GetGameObject(), nullptr);
  EXPECT_TRUE(m->IsActive());
  EXPECT_FALSE(m->IsStepAttached());
  EXPECT_EQ(GameLoop::onUpdate.Count(), hooked);
  ExpectNear(m->GetPosition(), Vector3(0.0f), "no position was ever stored");
  // The later GetPosition fallback is not touched either: without a model the move is dropped
  // before anything is applied.
  m->SetPosition(1.0f, 1.0f, 1.0f);  // no model: nothing
  EXPECT_EQ(m->GetMemberChild("Body"), nullptr);
  EXPECT_TRUE(log.Has(LogType::Error, "FightMember.GetMemberChild member 为空"));
}

// A set-up that fails part-way leaves no model behind, no step on the hook and no entry.
TEST_F(BattleTest, ASetUpAgainstTheModelContractFailsTheCallAndLeavesNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Only x and the y facing vary; error is a part of the expected message and leftover the name to
  // search for. The names carry "(5)" because the instance has already been renamed when the check
  // fails, so clean-up has a real scene object to remove.
  struct Case {
    const char* model;
    float x, fy;
    const char* error;
    const char* leftover;
  };
  const Case cases[] = {
      {"Fighters/NoAnimator", 0.0f, 0.0f, "model 'NoAnimator(5)' has no animator", "NoAnimator(5)"},
      {"Fighters/NoBody", 0.0f, 0.0f, "model 'NoBody(5)' has no node \"Body\"", "NoBody(5)"},
      {"Fighters/NoTable", 0.0f, 0.0f, "model 'NoTable(5)' has no named-node table", "NoTable(5)"},
      {"Fighters/Knight", nan, 0.0f, "the position or facing is not finite", "Knight(5)"},
      {"Fighters/Knight", 0.0f, inf, "the position or facing is not finite", "Knight(5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    // The count is taken anew for each case, so a step left behind by one case is not blamed on
    // the next.
    const std::size_t hooked = GameLoop::onUpdate.Count();
    try {
      fm->CreateFightMember(5, c.model, c.x, 0.0f, 0.0f, 0.0f, c.fy, 0.0f);
      // This records a failure without throwing, so the checks after the try block still run for
      // the case.
      ADD_FAILURE() << "no error";
    } catch (const engine::ScriptError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fm->MemberDict.contains(5));
    EXPECT_EQ(GameLoop::onUpdate.Count(), hooked) << "the step is not left on the hook";
    testsupport::Frames(1);
    EXPECT_EQ(GameObject::Find(c.leftover), nullptr) << "the instance is not left in the scene";
  }
}

TEST_F(BattleTest, BadInputToTheDirectorIsAClearErrorAndFilesNothing) {
  // Deleting an unknown id returns quietly, and stopping an unknown loop effect gives null, so
  // callers need not check first. Creation with bad arguments throws instead.
  fm->DelFightMember(404);
  fm->DelFightObstacle(404);
  fm->DelFightEffect(404);
  EXPECT_EQ(fm->StopLoopEffect("Fighters/Spark", true), nullptr);
  EXPECT_THROW(fm->CreateCustomFightObstacle(1, nullptr), engine::ScriptError);
  EXPECT_FALSE(fm->ObstacleDict.contains(1));
  // The NaN sits in the height, which does not choose a grid cell, yet the call is refused all the
  // same. The empty grid afterwards shows that no cells were left blocked by the failed set-up.
  EXPECT_THROW(fm->CreateFightObstacle(2, "Fighters/Crate", 0.0f, std::nanf(""), 0.0f, 0.0f, 0.0f, 0.0f),
               engine::ScriptError);
  EXPECT_FALSE(fm->ObstacleDict.contains(2));
  EXPECT_EQ(Blocked(), "");

  auto m = fm->CreateFightMember(1, "Fighters/Knight", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_THROW(m->SetPosition(std::numeric_limits<float>::infinity(), 0.0f, 0.0f), engine::ScriptError);
  ExpectNear(m->GetPosition(), Vector3(0.0f), "a refused move changes nothing");
  // With the flag off, the facing is read from a child node "Character", which this model lacks,
  // so the query throws and does not fall back to the root.
  m->isNpc = false;
  EXPECT_THROW(m->GetRotation(), engine::ScriptError) << "a player model without node \"Character\"";

  // Creating a combatant needs the director's camera handle. Only the handle is cleared here; the
  // rig itself stays in the scene.
  fm->cameraCtrl.reset();
  EXPECT_THROW(fm->CreateFightMember(2, "Fighters/Knight", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f), engine::ScriptError);
  EXPECT_FALSE(fm->MemberDict.contains(2));
}

// Leaving and entering the view are reported once each; behind the camera counts as outside.
TEST_F(BattleTest, VisibilityChangesAreReportedOnceEach) {
  auto m = fm->CreateFightMember(12, "Fighters/Knight", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  // Frames are run before reading the calls, so the visibility check has had its turn and a false
  // first report would show up.
  testsupport::Frames(3);
  EXPECT_EQ(TakeCalls(), "") << "a combatant that starts in view raises nothing";
  struct Step {
    Vector3 where;
    const char* calls;
  };
  // Every step flips the state, so each expects exactly one call. With the camera at z = -10, the
  // third point lies 20 units behind it and almost on its axis. Dividing by that negative depth
  // would still project it near the middle of the screen, so a test of screen x and y alone would
  // call it visible.
  const Step steps[] = {
      {Vector3(100.0f, 0.0f, 0.0f), "member_on_became_in_visible:12"},
      {Vector3(0.0f, 0.0f, 0.0f), "member_on_became_visible:12"},
      {Vector3(0.0f, -1.0f, -30.0f), "member_on_became_in_visible:12"},
      {Vector3(0.0f, 0.0f, 5.0f), "member_on_became_visible:12"},
  };
  for (const Step& s : steps) {
    m->SetPosition(s.where.x, s.where.y, s.where.z);
    testsupport::Frames(3);
    // TakeCalls empties the record, so each step sees only its own reports, and a repeated one
    // would make the text longer than expected.
    EXPECT_EQ(TakeCalls(), s.calls) << s.where.x << "," << s.where.y << "," << s.where.z;
  }
}

TEST_F(BattleTest, AnEffectRefusedByItsThrottlePlaysNothing) {
  // The entry names the bundle file, and it governs the effect path "Fighters/Spark" created from
  // it. With a maximum of 1, the first effect plays and the second is refused.
  fm->EffectConfig(R"([{"path": "Fighters.ab", "time_second": 0, "time_max": 1}])");
  auto allowed = fm->CreateFightEffect("Fighters/Spark", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, "once");
  EXPECT_TRUE(allowed->IsPlaying());
  EXPECT_FLOAT_EQ(allowed->getDeleteTime(), 0.75f);
  auto refused = fm->CreateFightEffect("Fighters/Spark", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, "once");
  // A refusal affects playback only: the effect still gets its object and its own entry, so both
  // count in effectDict.
  ASSERT_NE(refused->GetGameObject(), nullptr);
  EXPECT_FALSE(refused->IsPlaying()) << "the template plays on awake, the throttle said no";
  testsupport::Frames(2);
  EXPECT_FALSE(refused->IsPlaying());
  // The refusal sticks to the instance: neither later frames nor an explicit Play starts it.
  refused->Play();
  EXPECT_FALSE(refused->IsPlaying());
  EXPECT_EQ(fm->effectDict.size(), 2u);

  // Disposed twice: the second changes nothing.
  const std::size_t hooked = GameLoop::onUpdate.Count();
  refused->Dispose();
  refused->Dispose();
  // Exactly one subscription goes although Dispose ran twice; a second removal would show as
  // hooked - 2.
  EXPECT_EQ(GameLoop::onUpdate.Count(), hooked - 1);
  EXPECT_EQ(refused->GetGameObject(), nullptr);
}

TEST_F(BattleTest, LoopEffectsAreReusedByPathAndSurviveTheTeardown) {
  auto loop = fm->CreateLoopEffect("Fighters/Spark", 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  // Loop effects are filed by path, so a second request returns the running instance and ignores
  // its new pose: x stays 1, not 5.
  EXPECT_EQ(fm->CreateLoopEffect("Fighters/Spark", 5.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f), loop);
  ExpectNear(loop->GetPosition(), Vector3(1.0f, 0.0f, 0.0f), "the second position is not used");
  // Passing false stops the effect but keeps its entry and object; passing true also drops the
  // entry and disposes the object. Release leaves loop effects alone, so only the second form ends
  // them.
  EXPECT_EQ(fm->StopLoopEffect("Fighters/Spark", false), loop);
  fm->Release();
  EXPECT_EQ(fm->loopEffectDict.at("Fighters/Spark"), loop);
  EXPECT_NE(loop->GetGameObject(), nullptr);
  EXPECT_EQ(fm->StopLoopEffect("Fighters/Spark", true), loop);
  EXPECT_FALSE(fm->loopEffectDict.contains("Fighters/Spark"));
  EXPECT_EQ(loop->GetGameObject(), nullptr);
}

TEST_F(BattleTest, AnObstacleBlocksTheCellsUnderItUntilItGoes) {
  auto crate = fm->CreateFightObstacle(7, "Fighters/Crate", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  ASSERT_NE(crate->GetGameObject(), nullptr);
  EXPECT_EQ(crate->GetGameObject()->name(), "Crate(7)");
  EXPECT_EQ(crate->GetGameObject()->tag(), "Obstacle");
  EXPECT_EQ(crate->GetGameObject()->layer(), 10);
  // The crate is centred on world 0, the border between cells 9 and 10 on each axis, so it covers
  // four cells.
  EXPECT_EQ(Blocked(), "9,9 10,9 9,10 10,10");
  ASSERT_TRUE(crate->triggerEvent.get()) << "the collider carries the relay with the obstacle's id";
  EXPECT_EQ(crate->triggerEvent->id, 7);
  EXPECT_TRUE(crate->triggerEvent->onEnterAction);

  // A second one over the same cells: they stay blocked until both are gone.
  auto other = fm->CreateFightObstacle(8, "Fighters/Crate", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  fm->DelFightObstacle(7);
  // Both crates hold the same cells, so removing one must not free them while the other still
  // stands there.
  EXPECT_EQ(Blocked(), "9,9 10,9 9,10 10,10");
  other->SetPosition(5.0f, 0.0f, 5.0f);
  // A move of 5 units is 5 unit cells: 9 becomes 14 and 10 becomes 15. The old cells are missing
  // from the list, so they were freed by the move.
  EXPECT_EQ(Blocked(), "14,14 15,14 14,15 15,15") << "a moved obstacle takes its cells along";
  fm->DelFightObstacle(8);
  EXPECT_EQ(Blocked(), "");
  // Unlike a combatant, which keeps its last position, an obstacle forgets it: (5, 0, 5) is not
  // returned.
  ExpectNear(other->GetPosition(), Vector3(0.0f), "a disposed obstacle answers zero");

  // A trigger volume blocks nothing; the teardown frees what obstacles held.
  fm->CreateTriggerObstacle("Fighters/Crate", 9, 0.0f, 0.0f, 0.0f, 2.0f, 2.0f, 2.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(Blocked(), "");
  fm->CreateFightObstacle(10, "Fighters/Crate", -5.0f, 0.0f, -5.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_NE(Blocked(), "");
  fm->Release();
  EXPECT_EQ(Blocked(), "");
  EXPECT_TRUE(fm->ObstacleDict.empty());
}

TEST_F(BattleTest, AnAdoptedObjectAndAMissingObstacleModel) {
  engine::LogCapture log;
  GameObject* wall = GameObject::Create("Wall");
  // The wall starts with no collider, so adoption has to add one. Its name stays unchanged, where
  // a created obstacle is renamed with its id, as in "Crate(7)".
  auto adopted = fm->CreateCustomFightObstacle(3, wall);
  EXPECT_EQ(wall->name(), "Wall") << "an adopted object keeps its name";
  EXPECT_NE(wall->GetComponent<engine::BoxCollider>(), nullptr) << "a collider is added when there is none";
  auto missing = fm->CreateFightObstacle(4, "Fighters/Rock", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_TRUE(log.Has(LogType::Error, "FightObstacle.Initialize: game_model:Fighters/Rock 为空"));
  EXPECT_EQ(missing->GetGameObject(), nullptr);
  // As with combatants, a missing model is logged and the obstacle is still filed, so its entry
  // exists without an object.
  EXPECT_EQ(fm->ObstacleDict.at(4), missing);
  adopted->ChangeLayer("NoSuchLayer");
  EXPECT_TRUE(log.Has(LogType::Error, "Layer中不存在,请手动添加LayerName"));
  // An unknown layer name is logged and leaves the layer at 10, the value a created obstacle also
  // has.
  EXPECT_EQ(wall->layer(), 10);
}

TEST_F(BattleTest, ReleaseRunsItsSubscribersOnceThenDisposesEverything) {
  int runs = 0;
  // Each subscriber is keyed by a different address, so the two stay separate entries. The second
  // one throws, to show that its error is logged and does not stop the teardown.
  fm->OnRelease.Attach(engine::Delegate<>::Keyed(&runs, [&runs] { ++runs; }));
  fm->OnRelease.Attach(engine::Delegate<>::Keyed(&fm, [] { throw std::runtime_error("subscriber failed"); }));
  auto m = fm->CreateFightMember(1, "Fighters/Knight", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  // Even in "loop" mode this effect is filed in effectDict, so Release disposes it, unlike one
  // made by CreateLoopEffect. The combatant and the obstacle can share id 1 because each kind has
  // its own dictionary.
  auto e = fm->CreateFightEffect("Fighters/Spark", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, "loop");
  auto o = fm->CreateFightObstacle(1, "Fighters/Crate", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  engine::LogCapture log;
  fm->Release();
  // The repeated call finds empty dictionaries and must not run the subscribers again, so runs
  // stays 1.
  fm->Release();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(log.HasContaining(LogType::Error, "subscriber failed"));
  EXPECT_TRUE(log.Has(LogType::Log, "!!!!!!!!!!FightManager!!!!!!!!!!!!!!!release===1"));
  EXPECT_TRUE(fm->MemberDict.empty());
  EXPECT_TRUE(fm->ObstacleDict.empty());
  EXPECT_TRUE(fm->effectDict.empty());
  // The local pointers keep the entities alive after their entries are gone, which lets the test
  // see that each was disposed and not merely forgotten.
  EXPECT_EQ(m->GetGameObject(), nullptr);
  EXPECT_FALSE(m->IsStepAttached());
  EXPECT_EQ(e->GetGameObject(), nullptr);
  EXPECT_EQ(o->GetGameObject(), nullptr);
}

}  // namespace
