// The link jump at a fixed frame time: the run to the first point, the segments' flights along
// the points' height curves, the animator states and the script sounds in order, the camera
// handed over and back, the finish callback last; one traversal per combatant, the refusals
// that change nothing, the bounded waits for the animator and the defined zero and infinite times.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "battle/FightManager.h"
#include "battle/LinkData.h"
#include "combatants/FightMember.h"
#include "engine/animation/animator.h"
#include "engine/animation/animator_controller.h"
#include "engine/assets/animation_curve.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/physics/character_controller.h"
#include "engine/render/camera.h"
#include "host/EventManager.h"
#include "host/ZEKApplication.h"
#include "presentation/CameraCtrl.h"
#include "tests/battle/battle_fixture.h"

namespace battletest {
namespace {

using engine::GameObject;
using engine::Vector3;

// Plays FightManager's link jump one fixed frame at a time on a hero and a connector built by
// hand. LinkJump::SetUp makes the camera rig and the Lua functions that append sounds and the
// finish call to the table events; Hero and Connector build what TriggerAttach looks up by name;
// Play then steps the frames and records states, positions and animator speeds until the finish
// call shows up as the last event. SetUp has to run before Hero, which files the model in fm_, and
// tests that loop over full jumps reset the world and call SetUp again for each case.
constexpr float kDt = testsupport::kFrame;
constexpr float kRunSpeed = 4.0f;  // the run state's forward motion, units per second

// The combatant's states as the content gives them: "Run" carries the character forward,
// "Jump1" leads to "Jump2" by itself, "Continuoujump" leads back to "Jump1", "Roll" to "Idle".
nlohmann::json Controller(bool jumpLeadsOn = true, bool rollLeadsOn = true, float run = kRunSpeed) {
  // A json list made of pairs that start with a string becomes an object and other lists become
  // arrays, so the extra braces around a single transition, parameter or layer keep it an array of
  // one. An exitTime of 1.0 leaves the state after its whole length, for "Jump1" after 0.25 s.
  nlohmann::json jump1 = {{"name", "Jump1"}, {"length", 0.25}};
  if (jumpLeadsOn) jump1["transitions"] = {{{"to", "Jump2"}, {"exitTime", 1.0}}};
  nlohmann::json roll = {{"name", "Roll"}, {"length", 0.5}};
  if (rollLeadsOn) roll["transitions"] = {{{"to", "Idle"}, {"exitTime", 1.0}}};
  return {{"parameters", {{{"name", "Continuoujump"}, {"type", "Trigger"}}}},
          {"layers",
           {{{"name", "Base Layer"},
             {"defaultState", "Idle"},
             {"states",
              {{{"name", "Idle"}, {"length", 1}, {"loop", true}},
               {{"name", "Run"}, {"length", 0.8}, {"loop", true}, {"rootMotion", {0, 0, run}}},
               jump1,
               {{"name", "Jump2"},
                {"length", 1},
                {"transitions", {{{"to", "Jump1"}, {"conditions", {{{"parameter", "Continuoujump"}, {"mode", "If"}}}}}}}},
               roll}}}}}};
}

// Holds the rig, the director and the one curve that all points of a connector share, next to the
// builders for a test's objects. The Lua table events is emptied by SetUp, so it covers what was
// heard since the last one.
class LinkJump : public BattleTest {
protected:
  void SetUp() override {
    BattleTest::SetUp();
    rig_ = GameObject::Create("CameraRoot");
    GameObject* eye = GameObject::Create("Camera");
    eye->set_tag("MainCamera");
    eye->transform()->SetParent(rig_->transform(), false);
    eye->AddComponent<engine::Camera>();
    rig_->AddComponent<CameraCtrl>();
    fm_ = FightManager::GetInstance();
    // The sounds and the finish call reach Lua through EventManager, so it has to be pointed at
    // this state before a jump starts. TearDown takes the pointer back before the base class tears
    // down.
    EventManager::SetScriptStateForTests(&Lua());
    Run("events = {}\n"
        "function AudioEvent(e) events[#events + 1] = e end\n"
        "function callback_link_finish(o) events[#events + 1] = 'finish:' .. tostring(o) end");
    testsupport::Frames(1);
  }
  void TearDown() override {
    EventManager::SetScriptStateForTests(nullptr);
    BattleTest::TearDown();
  }

  static GameObject* Child(GameObject* parent, const std::string& name, const Vector3& at = Vector3(0.0f)) {
    GameObject* o = GameObject::Create(name);
    o->transform()->SetParent(parent->transform(), false);
    o->transform()->set_localPosition(at);
    return o;
  }

  // A hero model at `at` with a character controller and "Character" holding the animator.
  // Filed in the director under id, for the rig's follow at the hand-back.
  GameObject* Hero(const Vector3& at, const nlohmann::json& controller = Controller(), int id = 1) {
    GameObject* hero = GameObject::Create("Hero");
    auto member = std::make_shared<FightMember>();
    member->member = engine::Handle<GameObject>::From(hero);
    member->id = id;
    // A hero with an id already in use takes the place of the earlier one in the dictionary, so a
    // test with two heroes gives the second its own id.
    fm_->MemberDict[id] = member;
    hero->transform()->set_position(at);
    hero->AddComponent<engine::CharacterController>();
    GameObject* character = Child(hero, "Character");
    // The animator sits on the child, so the root motion of "Run" moves "Character" away from the
    // model until the arrival brings the two together again.
    auto* animator = character->AddComponent<engine::Animator>();
    std::string error;
    animator->set_runtimeAnimatorController(engine::AnimatorController::FromJson(controller, error));
    EXPECT_TRUE(error.empty()) << error;
    animator->applyRootMotion = true;
    return hero;
  }

  // A connector whose jump points stand at `points`, each segment with flight time `timer`
  // and the rise-and-fall curve; the fixed camera pose at (0, 10, 0) with its hand-back child.
  GameObject* Connector(const std::vector<Vector3>& points, float timer = 0.5f, float turn = 0.1f) {
    GameObject* root = GameObject::Create("Connector");
    GameObject* linkRoot = Child(root, "LinkRoot");
    linkRoot->AddComponent<LinkData>()->turntime = 0.2f;
    // The points are named "1", "2" and so on, and the connector stands at the origin, so the
    // given points are world positions as well.
    for (std::size_t i = 0; i < points.size(); ++i) {
      GameObject* p = Child(linkRoot, std::to_string(i + 1), points[i]);
      auto* data = p->AddComponent<LinkData>();
      data->curve = curve_;
      data->Timer = timer;
      data->turntime = turn;
    }
    // The connector's camera starts hidden, so that a test can see the jump show it and hide it
    // again. Its child ends up at (0, 12, -3) in the world.
    GameObject* cam = Child(root, "Cameraroot", Vector3(0, 10, 0));
    Child(cam, "Back", Vector3(0, 2, -3));
    cam->SetActive(false);
    // "Hero_Trailing" sits under "Fx", not directly under the root, so its return to the old
    // parent can be checked.
    Child(Child(root, "Fx"), "Hero_Trailing");
    Child(root, "Hero_jump_smoke");
    return root;
  }

  std::vector<std::string> Events() { return Run<std::vector<std::string>>("return events"); }
  static engine::Animator* AnimatorOf(GameObject* hero) {
    return hero->transform()->Find("Character")->gameObject()->GetComponent<engine::Animator>();
  }
  static std::string State(GameObject* hero) {
    const engine::AnimatorStateInfo info = AnimatorOf(hero)->GetCurrentAnimatorStateInfo(0);
    // The state is found by asking for the names in Controller one by one; a state added there has
    // to be added here or it shows as "?".
    for (const char* s : {"Idle", "Run", "Jump1", "Jump2", "Roll"})
      if (info.IsName(s)) return s;
    return "?";
  }

  // Steps frames until the finish callback arrives (at most `limit` frames), recording each
  // state change and hero positions; answers the frames stepped.
  struct Trace {
    std::vector<std::string> states;
    std::vector<Vector3> positions;
    std::vector<float> speeds;
    int idleFrame = -1, finishFrame = -1;
    bool rigShownAtFinish = false;
  };
  Trace Play(GameObject* hero, int limit = 2000) {
    Trace t;
    // The state that TriggerAttach left behind comes first, so "Run" appears in states before a
    // frame has passed.
    t.states.push_back(State(hero));
    for (int f = 0; f < limit && t.finishFrame < 0; ++f) {
      testsupport::Frames(1);
      const std::string s = State(hero);
      // Changes are looked for once a frame, so a state entered and left within one frame leaves
      // no entry.
      if (s != t.states.back()) t.states.push_back(s);
      if (s == "Idle" && t.idleFrame < 0) t.idleFrame = f;
      t.positions.push_back(hero->transform()->position());
      t.speeds.push_back(AnimatorOf(hero)->speed());
      const std::vector<std::string> e = Events();
      // rfind with position 0 tests the start of the string. The finish call has to be the newest
      // event at the end of a frame; with another event after it the loop would go on to the limit
      // and finishFrame would stay -1, which the callers that need it check first.
      if (!e.empty() && e.back().rfind("finish:", 0) == 0) {
        t.finishFrame = f;
        t.rigShownAtFinish = rig_->activeSelf();
      }
    }
    return t;
  }

  // The keys carry the values and slopes of 4t(1 - t): 0 at the start, 1 at half time and 0 at the
  // end, with slopes 4, 0 and -4.
  std::shared_ptr<engine::AnimationCurve> curve_ = std::make_shared<engine::AnimationCurve>(
      std::vector<engine::Keyframe>{{0.0f, 0.0f, 4.0f, 4.0f}, {0.5f, 1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, -4.0f, -4.0f}});
  GameObject* rig_ = nullptr;
  FightManager* fm_ = nullptr;
};

TEST_F(LinkJump, SegmentsSoundsAndStatesFollowTheNumberOfJumpPoints) {
  struct Case {
    int points;
    std::vector<std::string> events;
    std::vector<std::string> states;
  };
  // With n points there are n - 1 flights, hence n - 1 pairs of "Jump1" and "Jump2", n - 2
  // landings with "MusicGround" on the points between, and one "MusicRoll" at the last.
  const std::vector<Case> cases = {
      {2, {"MusicJump", "MusicRoll", "finish:nil"}, {"Run", "Jump1", "Jump2", "Roll", "Idle"}},
      {3,
       {"MusicJump", "MusicGround", "MusicRoll", "finish:nil"},
       {"Run", "Jump1", "Jump2", "Jump1", "Jump2", "Roll", "Idle"}},
      {4,
       {"MusicJump", "MusicGround", "MusicGround", "MusicRoll", "finish:nil"},
       {"Run", "Jump1", "Jump2", "Jump1", "Jump2", "Jump1", "Jump2", "Roll", "Idle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    testsupport::ResetWorld();
    SetUp();
    std::vector<Vector3> points;
    // The points stand at z 4, 7, 10 and so on, each 0.5 higher than the one before. The hero at
    // the origin has 4 units to run first, about 1 s at kRunSpeed.
    for (int i = 0; i < c.points; ++i) points.push_back(Vector3(0.0f, 0.5f * i, 4.0f + 3.0f * i));
    GameObject* hero = Hero(Vector3(0.0f));
    GameObject* link = Connector(points);
    engine::LogCapture log;
    ASSERT_TRUE(fm_->TriggerAttach(hero, link, 1, "Body", 1.0f));
    EXPECT_FALSE(hero->GetComponent<engine::CharacterController>()->enabled());
    EXPECT_TRUE(FightManager::IsLinkJumping(hero));

    const Trace t = Play(hero);
    EXPECT_EQ(Events(), c.events);
    EXPECT_EQ(t.states, c.states);
    // The callback comes after the roll reached "Idle", through the camera steps run on the
    // shown rig; control and the rig are back, the fixed camera hidden again.
    ASSERT_GE(t.finishFrame, 0);
    EXPECT_GE(t.finishFrame, t.idleFrame);
    EXPECT_TRUE(t.rigShownAtFinish);
    EXPECT_TRUE(hero->GetComponent<engine::CharacterController>()->enabled());
    EXPECT_FALSE(link->transform()->Find("Cameraroot")->gameObject()->activeSelf());
    EXPECT_TRUE(log.Has(engine::LogType::Log, "结束"));
    EXPECT_FALSE(FightManager::IsLinkJumping(hero));
    // The hero stands on the last point, the character back on the model's origin, the trail
    // under its old parent.
    const Vector3 last = points.back();
    EXPECT_NEAR(engine::math::Distance(hero->transform()->position(), last), 0.0f, 1e-3f);
    EXPECT_NEAR(engine::math::Magnitude(hero->transform()->Find("Character")->localPosition()), 0.0f, 1e-5f);
    EXPECT_EQ(link->transform()->Find("Fx/Hero_Trailing")->parent()->gameObject()->name(), "Fx");
    // Warnings count too, so none of the bounded waits may have run out on the way.
    EXPECT_EQ(log.Count(engine::LogType::Error) + log.Count(engine::LogType::Warning), 0u)
        << (log.entries().empty() ? std::string() : log.entries().front().message);
  }
}

TEST_F(LinkJump, FlightsFollowTheStraightLinePlusTheCurveAtTheInverseFlightTimeSpeed) {
  // Already on point "1": the jump starts inside the call, with no run.
  const Vector3 a(0.0f, 0.0f, 0.0f), b(0.0f, 2.0f, 6.0f);
  // 0.3 from the first point is near enough to count as arrived.
  GameObject* hero = Hero(a + Vector3(0.0f, 0.0f, 0.3f));
  GameObject* link = Connector({a, b}, 0.5f, 0.0f);
  ASSERT_TRUE(fm_->TriggerAttach(hero, link, 1, "Body", 1.0f));
  EXPECT_EQ(State(hero), "Jump1");
  EXPECT_EQ(Events(), (std::vector<std::string>{"MusicJump"}));
  EXPECT_FALSE(rig_->activeSelf()) << "the fixed camera takes over at the arrival";
  EXPECT_TRUE(link->transform()->Find("Cameraroot")->gameObject()->activeSelf());
  // The arrival put the model where the character stood.
  EXPECT_NEAR(hero->transform()->position().z, 0.3f, 1e-4f);

  const Trace t = Play(hero);
  int airborne = 0;
  bool sawLanding = false;
  for (std::size_t f = 0; f < t.positions.size(); ++f) {
    const Vector3 p = t.positions[f];
    // In flight the animator runs at 1 / 0.5 = 2, which marks the frames to check. The line starts
    // at point a, not at the hero's z of 0.3, so the frames up to there are left out as well: a
    // twentieth of the flight, one or two of its 30 frames, hence the lower bound of 28 below.
    if (p.z <= 0.3f + 1e-3f || t.speeds[f] != 2.0f) continue;  // before take-off, or after the flight
    ++airborne;
    // a.z is 0 and the flight is straight in z, so z over b.z is the share flown. Half way, at z
    // 3, the height is 2 * 0.5 plus the curve's 1, which makes 2.
    const float at = p.z / b.z;
    EXPECT_NEAR(p.x, 0.0f, 1e-4f);
    EXPECT_NEAR(p.y, a.y + (b.y - a.y) * at + curve_->Evaluate(at), 1e-3f) << "frame " << f;
    // The last point has to be reached within the flight, while the speed is still 2, not by a
    // later correction.
    if (std::fabs(p.z - b.z) < 1e-4f) sawLanding = true;
  }
  // A flight of 0.5 s at 1/60 s a frame, its animator at speed 1 / 0.5.
  EXPECT_GE(airborne, 28);
  EXPECT_LE(airborne, 31);
  EXPECT_TRUE(sawLanding);
  EXPECT_NEAR(engine::math::Distance(hero->transform()->position(), b), 0.0f, 1e-3f);
  EXPECT_EQ(t.speeds.back(), 1.0f);
  // The rig takes the hand-back pose (Cameraroot's child).
  EXPECT_NEAR(engine::math::Distance(rig_->transform()->position(), Vector3(0, 12, -3)), 0.0f, 1e-4f);
}

TEST_F(LinkJump, ZeroAndEndlessTimesGiveDefinedResults) {
  struct Case {
    const char* what;
    float timer;
    float turn;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // NaN fails every ordered comparison, so a check such as timer <= 0 lets it through; it needs a
  // case of its own.
  const std::vector<Case> cases = {
      {"a flight time of 0 lands in one step", 0.0f, 0.1f},
      {"an endless flight time lands in one step", inf, 0.1f},
      {"a NaN flight time lands in one step", std::nanf(""), 0.1f},
      {"a turn time of 0 faces the next point at once", 0.5f, 0.0f},
      {"an endless turn time faces the next point at once", 0.5f, inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ResetWorld();
    SetUp();
    // The segments run 3 aside and 4 ahead, so the next point is off the hero's first heading and
    // the turn has something to do.
    const Vector3 last(6.0f, 0.0f, 8.0f);
    GameObject* hero = Hero(Vector3(0.0f));
    GameObject* link = Connector({Vector3(0, 0, 0), Vector3(3, 0, 4), last}, c.timer, c.turn);
    engine::LogCapture log;
    ASSERT_TRUE(fm_->TriggerAttach(hero, link, 1, "Body", 1.0f));
    const Trace t = Play(hero, 1200);
    ASSERT_GE(t.finishFrame, 0);
    EXPECT_NEAR(engine::math::Distance(hero->transform()->position(), last), 0.0f, 1e-3f);
    // 1 / timer would be infinite for a flight time of 0 and NaN for NaN; neither may reach the
    // animator.
    for (float s : t.speeds) EXPECT_TRUE(std::isfinite(s));
    EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
  }
}

TEST_F(LinkJump, ARefusedCallChangesNothing) {
  struct Case {
    const char* what;
    // Breaks one thing in a hero and a connector that would otherwise do, so the refusal has a
    // single cause.
    std::function<void(GameObject* hero, GameObject* link)> spoil;
    float speed;
    const char* line;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Destroyed at once, since TriggerAttach is called in the same frame and must not find the
  // object any more.
  auto remove = [](GameObject* from, const char* path) { engine::DestroyImmediate(from->transform()->Find(path)->gameObject()); };
  const std::vector<Case> cases = {
      {"speed 0", [](GameObject*, GameObject*) {}, 0.0f, "not a positive finite number"},
      {"negative speed", [](GameObject*, GameObject*) {}, -1.0f, "not a positive finite number"},
      {"endless speed", [](GameObject*, GameObject*) {}, inf, "not a positive finite number"},
      {"NaN speed", [](GameObject*, GameObject*) {}, std::nanf(""), "not a positive finite number"},
      {"no LinkRoot", [remove](GameObject*, GameObject* l) { remove(l, "LinkRoot"); }, 1.0f, "no \"LinkRoot\""},
      {"a LinkRoot without points",
       [remove](GameObject*, GameObject* l) {
         remove(l, "LinkRoot/1");
         remove(l, "LinkRoot/2");
       },
       1.0f, "no \"LinkRoot\""},
      {"a point without LinkData",
       [](GameObject*, GameObject* l) {
         engine::DestroyImmediate(l->transform()->Find("LinkRoot/2")->gameObject()->GetComponent<LinkData>());
       },
       1.0f, "jump point '2' has no LinkData"},
      {"no Cameraroot", [remove](GameObject*, GameObject* l) { remove(l, "Cameraroot"); }, 1.0f, "no \"Cameraroot\""},
      {"no trail", [remove](GameObject*, GameObject* l) { remove(l, "Fx/Hero_Trailing"); }, 1.0f, "no \"Hero_Trailing\""},
      {"no dust", [remove](GameObject*, GameObject* l) { remove(l, "Hero_jump_smoke"); }, 1.0f, "no \"Hero_jump_smoke\""},
      {"no Character", [remove](GameObject* h, GameObject*) { remove(h, "Character"); }, 1.0f, "no \"Character\""},
      {"no animator",
       [](GameObject* h, GameObject*) { engine::DestroyImmediate(AnimatorOf(h)); }, 1.0f, "no animator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ResetWorld();
    SetUp();
    GameObject* hero = Hero(Vector3(0.0f));
    GameObject* link = Connector({Vector3(0, 0, 2), Vector3(0, 0, 5)});
    c.spoil(hero, link);
    engine::LogCapture log;
    EXPECT_FALSE(fm_->TriggerAttach(hero, link, 1, "Body", c.speed));
    // One cause gives one line, and the count must hold before entry 0 is read, hence the ASSERT.
    ASSERT_EQ(log.Count(engine::LogType::Error), 1u);
    EXPECT_NE(log.Messages(engine::LogType::Error)[0].find(c.line), std::string::npos)
        << log.Messages(engine::LogType::Error)[0];
    // A routine started in spite of the refusal would have these frames to show itself in the
    // checks below.
    testsupport::Frames(5);
    EXPECT_TRUE(hero->GetComponent<engine::CharacterController>()->enabled());
    EXPECT_TRUE(rig_->activeSelf());
    EXPECT_TRUE(Events().empty());
    EXPECT_FALSE(FightManager::IsLinkJumping(hero));
  }
  // Null arguments.
  engine::LogCapture log;
  EXPECT_FALSE(fm_->TriggerAttach(nullptr, Connector({Vector3(0.0f), Vector3(1.0f)}), 1, "Body", 1.0f));
  EXPECT_FALSE(fm_->TriggerAttach(Hero(Vector3(0.0f)), nullptr, 1, "Body", 1.0f));
  EXPECT_EQ(log.Count(engine::LogType::Error), 2u);
}

TEST_F(LinkJump, OneTraversalAtATimePerCombatantAndTheGuardGoesWithTheRoutine) {
  GameObject* hero = Hero(Vector3(0.0f));
  // Both heroes use the same connector at overlapping times, so the guard goes by combatant, not
  // by connector.
  GameObject* other = Hero(Vector3(5.0f, 0.0f, 0.0f), Controller(), 2);
  GameObject* link = Connector({Vector3(0, 0, 2), Vector3(0, 0, 5)});
  ASSERT_TRUE(fm_->TriggerAttach(hero, link, 1, "Body", 1.0f));
  testsupport::Frames(3);
  engine::LogCapture log;
  EXPECT_FALSE(fm_->TriggerAttach(hero, link, 1, "Body", 1.0f));
  EXPECT_TRUE(log.HasContaining(engine::LogType::Error, "'Hero' is already on a link jump"));
  EXPECT_TRUE(fm_->TriggerAttach(other, link, 2, "Body", 1.0f)) << "another combatant may jump meanwhile";

  // 600 frames are 10 s, a bound that keeps a jump that does not end from hanging the test.
  for (int f = 0; f < 600 && (FightManager::IsLinkJumping(hero) || FightManager::IsLinkJumping(other)); ++f)
    testsupport::Frames(1);
  // Both jumps ran to their end, each once.
  const std::vector<std::string> heard = Events();
  for (const char* e : {"MusicJump", "MusicRoll", "finish:nil"})
    EXPECT_EQ(std::count(heard.begin(), heard.end(), e), 2) << e;
  ASSERT_FALSE(FightManager::IsLinkJumping(hero));
  EXPECT_TRUE(fm_->TriggerAttach(hero, link, 1, "Body", 1.0f)) << "a new traversal after the first ended";
  // A host that goes (a scene change) drops the routine and its guard.
  engine::DestroyImmediate(ZEK::Application::GetInstance()->gameObject());
  // The first hero's new traversal is still under way here, so its guard has to go with the host
  // that runs the routine and not with the end of a jump.
  EXPECT_FALSE(FightManager::IsLinkJumping(hero));
  EXPECT_FALSE(FightManager::IsLinkJumping(other));
}

TEST_F(LinkJump, WaitsForTheAnimatorAndTheRunAreBounded) {
  struct Case {
    const char* what;
    nlohmann::json controller;
    std::vector<std::string> warned;  // the states named by the warning lines, in order
    bool runWarned;
  };
  const std::vector<Case> cases = {
      {"\"Jump1\" never leads to \"Jump2\"", Controller(false, true), {"Jump2"}, false},
      {"\"Roll\" never leads to \"Idle\"", Controller(true, false), {"Idle"}, false},
      {"a run that does not move", Controller(true, true, 0.0f), {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ResetWorld();
    SetUp();
    GameObject* hero = Hero(Vector3(0.0f), c.controller);
    GameObject* link = Connector({Vector3(0, 0, 2), Vector3(0, 0, 5)});
    engine::LogCapture log;
    ASSERT_TRUE(fm_->TriggerAttach(hero, link, 1, "Body", 1.0f));
    // Room in frames for the run's wait and three waits for an animator state. A case here uses up
    // one of them, which leaves the rest for the run, the flight and the roll.
    const int limit = static_cast<int>((FightManager::kLinkRunWait + 3 * FightManager::kLinkStateWait) / kDt);
    const Trace t = Play(hero, limit);
    ASSERT_GE(t.finishFrame, 0) << "the jump went on after the wait and ended";
    EXPECT_EQ(Events().back(), "finish:nil");
    EXPECT_TRUE(hero->GetComponent<engine::CharacterController>()->enabled());
    std::vector<std::string> warned;
    bool runWarned = false;
    for (const std::string& line : log.Messages(engine::LogType::Warning)) {
      if (line.find("did not reach the first jump point") != std::string::npos) runWarned = true;
      // The text is matched together with its 5 s, so another wait time in the message has to be
      // changed here too. The order and the number of lines count as well, since warned is
      // compared whole.
      for (const char* s : {"Jump1", "Jump2", "Idle"})
        if (line.find(std::string("did not reach \"") + s + "\" within 5 s") != std::string::npos) warned.push_back(s);
    }
    EXPECT_EQ(warned, c.warned);
    EXPECT_EQ(runWarned, c.runWarned);
  }
}

TEST_F(LinkJump, AMissingFinishFunctionIsNamedInAWarning) {
  Run("callback_link_finish = nil");
  GameObject* hero = Hero(Vector3(0.0f, 0.0f, 2.0f));
  ASSERT_TRUE(fm_->TriggerAttach(hero, Connector({Vector3(0, 0, 2), Vector3(0, 0, 5)}), 1, "Body", 2.0f));
  engine::LogCapture log;
  // 300 frames are 5 s, plenty for a hero already on the first point, with one flight of 0.5 s and
  // the roll to go.
  testsupport::Frames(300);
  EXPECT_TRUE(log.Has(engine::LogType::Warning, "Please register the lua function callback_link_finish"));
  // The jump runs to its end without the function: both sounds came and the rig is shown again,
  // with just the finish entry missing.
  EXPECT_EQ(Events(), (std::vector<std::string>{"MusicJump", "MusicRoll"}));
  EXPECT_TRUE(rig_->activeSelf());
}

TEST_F(LinkJump, GoldDecorationIsSwitchedOrAWarningNamesTheCall) {
  GameObject* link = Connector({Vector3(0.0f), Vector3(1.0f)});
  // "GoldLink" lies two levels below the connector, so the search has to go deeper than its direct
  // children.
  GameObject* gold = Child(link->transform()->Find("Fx")->gameObject(), "GoldLink");
  engine::LogCapture log;
  FightManager::SetLianjieGold(link, false);
  EXPECT_FALSE(gold->activeSelf());
  Run("APP.FightManager:SetLianjieGold(GameObject.Find('Connector'), true)");
  EXPECT_TRUE(gold->activeSelf());
  FightManager::SetLianjieGold(gold, false);  // the object itself counts
  EXPECT_FALSE(gold->activeSelf());
  EXPECT_EQ(log.entries().size(), 0u);

  FightManager::SetLianjieGold(rig_, true);
  FightManager::SetLianjieGold(nullptr, false);
  // The lines are compared whole: an object prints as its name and type, a null one as null, and
  // the flag as True or False.
  EXPECT_EQ(log.Messages(engine::LogType::Warning),
            (std::vector<std::string>{"SetLianjieGold(CameraRoot (GameObject),True) Exception found",
                                      "SetLianjieGold(null,False) Exception found"}));
}

TEST_F(LinkJump, ScriptsStartTheJumpAndHearItsEnd) {
  Hero(Vector3(0.0f));
  Connector({Vector3(0, 0, 2), Vector3(0, 0, 5)});
  EXPECT_TRUE(Run<bool>("return APP.FightManager:TriggerAttach(GameObject.Find('Hero'), GameObject.Find('Connector'), 1, "
                        "'Body', 1.5)"));
  // The second call comes before a frame has passed and is refused, so the guard is already set
  // within the first call. The events below show a single jump.
  EXPECT_FALSE(Run<bool>("return APP.FightManager:TriggerAttach(GameObject.Find('Hero'), GameObject.Find('Connector'), 1, "
                         "'Body', 1.5)"));
  testsupport::Frames(400);
  EXPECT_EQ(Events(), (std::vector<std::string>{"MusicJump", "MusicRoll", "finish:nil"}));
}

}  // namespace
}  // namespace battletest
