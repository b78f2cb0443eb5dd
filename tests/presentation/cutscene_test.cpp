// Stunt cut-scenes: a time-line from a bundle binds the character and the rig under its nodes,
// reports its events to the script function in order, releases; the close-up behaviours.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "battle/FightManager.h"
#include "engine/animation/animator.h"
#include "engine/animation/animator_controller.h"
#include "engine/assets/animation_curve.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/physics/character_controller.h"
#include "engine/render/camera.h"
#include "engine/render/render_pipeline.h"
#include "engine/render/timeline.h"
#include "host/PathHelper.h"
#include "resources/ABResources.h"
#include "presentation/CameraCtrl.h"
#include "presentation/CutScenes.h"
#include "tests/support/game_world.h"
#include "tests/support/temp_folder.h"

namespace {

using engine::GameObject;
using engine::Vector3;
namespace stunts = FightManagerStunts;

// The second argument false keeps the child's local values on re-parenting, and the position set
// next counts from the parent: "CameraRoot" gets (0, 5, -10) relative to "World". Without a third
// argument the child sits on its parent's origin.
GameObject* Child(GameObject* parent, const std::string& name, const Vector3& local = Vector3(0.0f)) {
  GameObject* o = GameObject::Create(name);
  o->transform()->SetParent(parent->transform(), false);
  o->transform()->set_localPosition(local);
  return o;
}

// The battle scene: the rig "CameraRoot" under "World", the character "Hero" (tagged
// "Character") under "Units", and the map "Map"/"1001" with its time-line player and the
// cut-scene root "Cut" (nodes "Player" and "Camera").
class CutSceneTest : public testsupport::WorldTest {
public:
  // Can run several times in one test: the failed-start test calls TearDown and SetUp again for
  // each case, so whatever a test reads must be assigned anew here. A missing GAME_TEST_DATA ends
  // the setup before the scene is built.
  void SetUp() override {
    WorldTest::SetUp();
    const char* data = std::getenv("GAME_TEST_DATA");
    ASSERT_NE(data, nullptr);
    persistent_ = testsupport::MakeTestFolder("cutscene");
    const std::string bundles = std::string(data) + "/bundles";
    PathHelper::SetFolders(bundles, bundles, persistent_.string());
    ABResources::GetInstance()->Init();

    world = GameObject::Create("World");
    rigObject = Child(world, "CameraRoot", Vector3(0, 5, -10));
    GameObject* eye = Child(rigObject, "Camera");
    eye->set_tag("MainCamera");
    eye->AddComponent<engine::Camera>();
    rig = rigObject->AddComponent<CameraCtrl>();
    units = GameObject::Create("Units");
    hero = Child(units, "Hero", Vector3(3, 0, 4));
    hero->set_tag("Character");
    controller = hero->AddComponent<engine::CharacterController>();
    map = GameObject::Create("Map");
    GameObject* level = Child(map, "1001");
    director = level->AddComponent<engine::PlayableDirector>();
    // The director stays idle until it is told to play, so isPlaying() right after Start shows the
    // effect of PlayStuntSkill.
    director->playOnAwake = false;
    cut = Child(level, "Cut");
    init = cut->AddComponent<TimeLineInit>();
    player = Child(cut, "Player");
    cameraNode = Child(cut, "Camera");
    fm = FightManager::GetInstance();
    // A repeated SetUp works on the same fixture object, so events recorded in the previous case
    // have to be dropped.
    calls.clear();
  }
  // The world goes first, then its folder. The error_code overload keeps a folder that can't be
  // removed from throwing out of the teardown.
  void TearDown() override {
    WorldTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(persistent_, ec);
  }
  static void Frames(int n, float dt = 0.1f) {
    for (int i = 0; i < n; ++i) engine::FrameDriver::Step(dt);
  }
  // Records each event as "param:event" plus a sign read inside the callback: "boss:1+" means the
  // stunt still counted as playing when event 1 arrived, "boss:2-" that its state was already
  // cleared. The callback captures the fixture, while param is copied and outlives this call.
  void Start(const std::string& model, const std::string& param) {
    stunts::PlayStuntSkill(*fm, "1001.x", model, [this, param](int e) {
      calls.push_back(param + ":" + std::to_string(e) + (stunts::isPlayStuntSkill(*fm) ? "+" : "-"));
    });
  }

  std::filesystem::path persistent_;
  GameObject* world = nullptr;
  GameObject* rigObject = nullptr;
  CameraCtrl* rig = nullptr;
  GameObject* units = nullptr;
  GameObject* hero = nullptr;
  engine::CharacterController* controller = nullptr;
  GameObject* map = nullptr;
  engine::PlayableDirector* director = nullptr;
  GameObject* cut = nullptr;
  TimeLineInit* init = nullptr;
  GameObject* player = nullptr;
  GameObject* cameraNode = nullptr;
  FightManager* fm = nullptr;
  std::vector<std::string> calls;
};

TEST_F(CutSceneTest, AStuntBindsReportsItsEventsInOrderAndReleases) {
  // Both globals start at 1, so the zeros expected at the end can only come from a write during
  // the stunt.
  engine::Shader::SetGlobalFloat("blackalpha", 1.0f);
  engine::Shader::SetGlobalFloat("_CharacterAlpha", 1.0f);
  engine::LogCapture log;
  Start("Stunts/Slash", "boss");
  // The log capture exists before Start, so a failed start prints its errors and warnings here
  // instead of a bare "false".
  ASSERT_TRUE(director->isPlaying()) << testing::PrintToString(log.Messages(engine::LogType::Error)) << testing::PrintToString(log.Messages(engine::LogType::Warning)) << stunts::isPlayStuntSkill(*fm);
  EXPECT_TRUE(stunts::isPlayStuntSkill(*fm));
  // Init and Zero at time 0: the character under "Player" at its origin, the rig under "Camera".
  EXPECT_EQ(hero->transform()->parent(), player->transform());
  EXPECT_EQ(rigObject->transform()->parent(), cameraNode->transform());
  // The cut-scene root moves to the hero's position. With the hero at local zero below it, the
  // hero is still at (3, 0, 4) in the world and does not jump when bound.
  EXPECT_EQ(cut->transform()->position(), Vector3(3, 0, 4));
  EXPECT_EQ(hero->transform()->localPosition(), Vector3(0, 0, 0));
  EXPECT_EQ(rigObject->transform()->localPosition(), Vector3(0, 0, 0));

  // Marker events, frame by frame: what the script function and the scene see.
  struct Row {
    int frames;
    std::vector<std::string> calls;
    bool controllerEnabled;
  };
  const Row rows[] = {
      {2, {}, false},                       // 0.2: gravity off
      {1, {"boss:1+"}, false},              // 0.3: a hurt keeps the stunt playing
      {3, {"boss:1+"}, true},               // 0.6: gravity on
      {2, {"boss:1+", "boss:2-"}, true},    // 0.8: a disappear ends it
  };
  for (const Row& r : rows) {
    Frames(r.frames);
    EXPECT_EQ(calls, r.calls) << engine::Time::time();
    EXPECT_EQ(controller->enabled(), r.controllerEnabled) << engine::Time::time();
  }
  EXPECT_NEAR(cameraNode->transform()->localPosition().z, 4.0f, 1e-4f);  // the track drives the node
  Frames(2);  // 1.0: Release
  EXPECT_FALSE(director->isPlaying());
  EXPECT_EQ(hero->transform()->parent(), units->transform());
  EXPECT_EQ(rigObject->transform()->parent(), world->transform());
  EXPECT_EQ(engine::Shader::GetGlobalFloat("blackalpha"), 0.0f);
  EXPECT_EQ(engine::Shader::GetGlobalFloat("_CharacterAlpha"), 0.0f);
  // The battle release does not run the release again (the rig stays where it is now).
  rigObject->transform()->SetParent(nullptr, true);
  fm->Release();
  EXPECT_EQ(rigObject->transform()->parent(), nullptr);
}

TEST_F(CutSceneTest, TheBattleReleaseRestoresAStuntThatNeverReleased) {
  Start("Stunts/Slash", "p");
  Frames(3);
  // Stopping at 0.3 s, ahead of the release at 1.0, leaves the hero bound under "Player". Stopping
  // the director does not undo the binding, so the battle release has to.
  director->Stop();
  ASSERT_EQ(hero->transform()->parent(), player->transform());
  fm->Release();
  EXPECT_EQ(hero->transform()->parent(), units->transform());
  EXPECT_EQ(rigObject->transform()->parent(), world->transform());
  EXPECT_FALSE(stunts::isPlayStuntSkill(*fm));
}

TEST_F(CutSceneTest, ASecondStartReplacesTheEventReceiver) {
  Start("Stunts/Slash", "first");
  Start("Stunts/Slash", "second");
  // Ten frames reach 1.0 s and pass the events at 0.3 and 0.8. Each is seen once and under
  // "second" only, so the replaced start neither reports nor doubles them.
  Frames(10);
  EXPECT_EQ(calls, (std::vector<std::string>{"second:1+", "second:2-"}));
}

TEST_F(CutSceneTest, AFailedStartLogsAndLeavesTheStuntStateAsItWas) {
  struct Case {
    const char* name;
    const char* model;
    // Takes the fixture by reference and reads its members when called, after SetUp has replaced
    // them. This is why the fixture's members are public: a test body is a derived class and can't
    // reach protected members through a base reference.
    std::function<void(CutSceneTest&)> breakScene;
  };
  const Case cases[] = {
      {"no time-line player", "Stunts/Slash", [](CutSceneTest& t) { engine::DestroyImmediate(t.director); }},
      {"no cut-scene root", "Stunts/Slash", [](CutSceneTest& t) { t.init->set_enabled(false); }},
      {"not a time-line", "Stunts/Broken", [](CutSceneTest&) {}},
      {"no such asset", "Stunts/Nothing", [](CutSceneTest&) {}},
      {"no map", "Stunts/Slash", [](CutSceneTest& t) { engine::DestroyImmediate(t.map); }},
  };
  for (const Case& c : cases) {
    // The first pass tears down what the framework set up, and the framework tears down the last
    // one, so the calls stay paired.
    TearDown();
    SetUp();
    c.breakScene(*this);
    // Capturing starts after the scene is broken, so the error found below comes from the start
    // itself.
    engine::LogCapture log;
    Start(c.model, "x");
    EXPECT_TRUE(log.Has(engine::LogType::Error, ".ab Package path error")) << c.name;
    EXPECT_FALSE(stunts::isPlayStuntSkill(*fm)) << c.name;
    Frames(10);
    EXPECT_TRUE(calls.empty()) << c.name;
    // "Hero" and "Units" lie outside "Map", so these pointers stay valid even in the case that
    // destroys the map.
    EXPECT_EQ(hero->transform()->parent(), units->transform()) << c.name;
  }
}

TEST_F(CutSceneTest, PlayeAnimatorWaitsForItsChildAndEndsOnAStateItLacks) {
  GameObject* model = GameObject::Create("Model");
  auto* animator = model->AddComponent<engine::Animator>();
  std::string why;
  auto controllerAsset = engine::AnimatorController::FromJson(nlohmann::json::parse(R"({"clips": [
      {"name": "Idle", "length": 1, "loop": true}, {"name": "Slash", "length": 1, "loop": false}],
      "layers": [{"states": [{"name": "Idle", "clip": "Idle"}, {"name": "Slash", "clip": "Slash"}]}]})"), why);
  ASSERT_NE(controllerAsset, nullptr) << why;
  animator->set_runtimeAnimatorController(controllerAsset);
  // A speed other than 1 makes the later check meaningful: the routine itself must have set it
  // back to 1.
  animator->set_speed(0.5f);
  // "Player" has no child yet, so the routine has to wait. Re-parenting the model after two frames
  // changes nothing by itself; the state switches when the routine looks again in the next frame.
  init->PlayeAnimator("Slash");
  Frames(2);
  model->transform()->SetParent(player->transform(), false);
  EXPECT_FALSE(animator->GetCurrentAnimatorStateInfo(0).IsName("Slash"));
  Frames(1);  // the third frame finds the child
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Slash"));
  EXPECT_EQ(animator->speed(), 1.0f);
  Frames(2);
  EXPECT_EQ(init->RunningRoutineCount(), 0u);

  engine::LogCapture log;
  // The model is still under "Player", so there is nothing to wait for: the unknown state is
  // logged and the routine ends instead of waiting for a state that can't come.
  init->PlayeAnimator("Missing");
  Frames(2);
  EXPECT_EQ(init->RunningRoutineCount(), 0u);
  EXPECT_TRUE(log.HasContaining(engine::LogType::Error, "no state Missing"));
}

TEST_F(CutSceneTest, TrackMovesItsTargetAlongTheWeightsAndEnds) {
  GameObject* node = GameObject::Create("TrackNode");
  node->transform()->set_position(Vector3(10, 0, 0));
  auto* track = node->AddComponent<Track>();
  // The keys run from (0, 0) to (1, 1) with tangents of 1, a straight line, so the weight equals
  // the elapsed time.
  track->PWeight = std::make_shared<engine::AnimationCurve>(
      std::vector<engine::Keyframe>{{0.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}});
  GameObject* thing = GameObject::Create("Thing");
  track->set_Target(thing->transform());
  Frames(5);
  // The way from 0 to 10 at weight 0.4 gives 4. Five frames of 0.1 s thus show the weight of 0.4
  // s: the motion trails the clock by one frame.
  EXPECT_NEAR(thing->transform()->position().x, 4.0f, 1e-3f);
  Frames(7);
  EXPECT_NEAR(thing->transform()->position().x, 10.0f, 1e-4f);
  EXPECT_EQ(track->RunningRoutineCount(), 0u);

  // A weight that never reaches 1 still ends on the end pose after its last key.
  track->PWeight = std::make_shared<engine::AnimationCurve>(
      std::vector<engine::Keyframe>{{0.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.0f, 0.0f}});
  // Back to the origin, or the target would already stand on the end pose. The curve stops at 0.5,
  // which alone would leave it short of x = 10.
  thing->transform()->set_position(Vector3(0, 0, 0));
  track->set_Target(thing->transform());
  Frames(10);
  EXPECT_EQ(track->RunningRoutineCount(), 0u);
  EXPECT_NEAR(thing->transform()->position().x, 10.0f, 1e-4f);
}

TEST_F(CutSceneTest, ACloseUpDropsTheFollowAndPlaysItsOwnTimeLine) {
  GameObject* closeup = GameObject::Create("Closeup");
  GameObject* inner = Child(closeup, "Inner");
  // "Inner" is inactive while its director and "Looker" are put together, and playOnAwake is off,
  // so the playing seen below is due to mStart().
  inner->SetActive(false);
  auto* own = inner->AddComponent<engine::PlayableDirector>();
  own->playOnAwake = false;
  std::string why;
  // The marker lies at time 0, so its effect is there right after mStart() without a frame step.
  // It names its node by text, and "Looker" is created only after this parse.
  own->playableAsset = engine::ParseTimeline(R"({"duration": 1, "markers": [
      {"time": 0, "node": "Looker", "component": "Lookat", "operation": "lookat"}]})", "closeup", &why);
  GameObject* looker = Child(inner, "Looker");
  looker->AddComponent<Lookat>()->target = engine::Handle<GameObject>::From(hero);
  auto* behaviour = closeup->AddComponent<lurvanta_Closeup>();
  behaviour->mStart();
  EXPECT_TRUE(own->isPlaying());
  const Vector3 toHero = engine::math::Normalize(hero->transform()->position() - looker->transform()->position());
  // The dot product of two unit vectors is 1 when they point the same way. From the origin to the
  // hero at (3, 0, 4) that direction is (0.6, 0, 0.8).
  EXPECT_NEAR(engine::math::Dot(looker->transform()->forward(), toHero), 1.0f, 1e-4f);
}

}  // namespace
