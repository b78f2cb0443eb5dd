// The camera step sequencer: batch structure, timed-step sampling, locks, submitting and
// clearing during a run, the frozen time scale, and the steps that meet missing targets.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "battle/FightManager.h"
#include "combatants/FightMember.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/impulse/impulse.h"
#include "engine/lua/lua_state.h"
#include "engine/render/camera.h"
#include "engine/render/timeline.h"
#include "presentation/CameraCtrl.h"
#include "presentation/CameraSteps.h"
#include "host/EventManager.h"
#include "host/GameRoot.h"
#include "tests/support/game_world.h"

namespace {

using engine::GameObject;
using engine::Vector3;
namespace steps = FightManagerSteps;

class StepsTest : public testsupport::WorldTest {
public:
  void SetUp() override {
    WorldTest::SetUp();
    root = GameObject::Create("CameraRoot");
    GameObject* eye = GameObject::Create("Camera");
    eye->set_tag("MainCamera");
    eye->transform()->SetParent(root->transform(), false);
    eye->AddComponent<engine::Camera>();
    rig = root->AddComponent<CameraCtrl>();
    fm = FightManager::GetInstance();
    target = GameObject::Create("Target");
    target->transform()->set_position(Vector3(10, 0, 0));
    Step(dt);  // a first frame, so the frame time is dt inside CameraSubmit
    frame = 0;
    trace.clear();
  }

  void Step(float delta) {
    ++frame;  // the frame being stepped, as the steps see it
    engine::FrameDriver::Step(delta);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Step(dt);
  }
  // A step that writes "<name>@<frame>" into the trace when it runs.
  void Note(const std::string& name) {
    steps::addCall(*fm, [this, name] { trace.push_back(name + "@" + std::to_string(frame)); });
  }
  float X() const { return root->transform()->position().x; }

  // A combatant filed under id with the model root "Model<id>" at `at` and a node "Head" one
  // unit above it.
  GameObject* AddCombatant(int id, const Vector3& at) {
    GameObject* model = GameObject::Create("Model" + std::to_string(id));
    model->transform()->set_position(at);
    GameObject* head = GameObject::Create("Head");
    head->transform()->SetParent(model->transform(), false);
    head->transform()->set_localPosition(Vector3(0, 1, 0));
    auto member = std::make_shared<FightMember>();
    member->member = engine::Handle<GameObject>::From(model);
    fm->MemberDict[id] = member;
    return model;
  }

  float dt = 0.125f;
  int frame = 0;
  std::vector<std::string> trace;
  GameObject* root = nullptr;
  GameObject* target = nullptr;
  CameraCtrl* rig = nullptr;
  FightManager* fm = nullptr;
};

TEST_F(StepsTest, BatchesRunSideBySideWithinAndOneAfterAnother) {
  struct Case {
    const char* name;
    std::function<void(StepsTest&)> script;
    std::vector<std::string> trace;
    int framesToEnd;  // frames after the submit until the run has ended
  };
  const Case cases[] = {
      {"the first advance is inside the submit; a batch ends one advance after its steps",
       [](StepsTest& t) { t.Note("A"); }, {"A@0"}, 2},
      {"two steps without a lock run side by side",
       [](StepsTest& t) {
         steps::addCameraWaitForSecond(*t.fm, 0.25f);
         t.Note("A");
       },
       {"A@0"}, 3},
      {"a lock makes the next batch start after the wait's batch ended (same frame)",
       [](StepsTest& t) {
         steps::addWaitForSecond(*t.fm, 0.25f);  // ends at frame 2, its batch at frame 3
         steps::addCameraLock(*t.fm);
         t.Note("B");
       },
       {"B@3"}, 5},
      {"empty batches end at their first advance",
       [](StepsTest& t) {
         steps::addCameraLock(*t.fm);
         steps::addCameraLock(*t.fm);
         t.Note("C");
       },
       {"C@0"}, 2},
      {"a wait of 0 ends at its first advance", [](StepsTest& t) { steps::addWaitForSecond(*t.fm, 0.0f); }, {}, 1},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    c.script(*this);
    steps::CameraSubmit(*fm);
    CameraSequencer& seq = CameraSequencer::Get();
    EXPECT_TRUE(seq.Process.empty()) << c.name;
    for (int i = 0; i < c.framesToEnd - 1; ++i) {
      Step(dt);
      EXPECT_TRUE(seq.Running()) << c.name << " frame " << frame;
    }
    Step(dt);
    EXPECT_FALSE(seq.Running()) << c.name;
    EXPECT_EQ(trace, c.trace) << c.name;
    EXPECT_TRUE(seq.LockProcess.empty()) << c.name;
  }
}

TEST_F(StepsTest, AnEmptySubmitEndsAtOnceAndClearsTheFollow) {
  AddCombatant(1, Vector3(-30, 0, 0));
  rig->BindTarget(1, "Head", 0);
  Frames(1);
  const Vector3 before = root->transform()->position();
  steps::CameraSubmit(*fm);
  EXPECT_FALSE(CameraSequencer::Get().Running());
  Frames(5);
  EXPECT_EQ(root->transform()->position(), before);
}

TEST_F(StepsTest, TimedStepsSampleTAndEndOnTheEndPose) {
  struct Case {
    const char* name;
    float time;
    std::vector<float> xs;  // the rig's x after the submit and after each frame
  };
  const Case cases[] = {
      {"one second at 10 fps", 1.0f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"time 0 is immediate", 0.0f, {10}},
      {"negative time is immediate", -1.0f, {10}},
      {"shorter than a frame", 0.05f, {0, 10}},
      {"a quarter second", 0.25f, {0, 4, 8, 10}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    dt = 0.1f;
    Step(dt);
    steps::addCameraMove(*fm, target, c.time);
    steps::addCameraRotation(*fm, 0, 90, 0, c.time);
    steps::CameraSubmit(*fm);
    std::vector<float> xs{X()};
    while (xs.size() < c.xs.size()) {
      Step(dt);
      xs.push_back(X());
    }
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], c.xs[i], 1e-4f) << c.name << " sample " << i;
    // Both steps end on their end pose in the same advance; the batch ends at the next one.
    EXPECT_GT(engine::math::Dot(root->transform()->rotation(), engine::math::Euler(0, 90, 0)), 0.9999f) << c.name;
    EXPECT_TRUE(CameraSequencer::Get().Running()) << c.name;
    Step(dt);
    EXPECT_FALSE(CameraSequencer::Get().Running()) << c.name;
    EXPECT_NEAR(X(), 10.0f, 1e-4f) << c.name;
  }
}

TEST_F(StepsTest, TheLastWriterInQueueOrderWinsEachFrame) {
  GameObject* other = GameObject::Create("Other");
  other->transform()->set_position(Vector3(-10, 0, 0));
  steps::addCameraMove(*fm, target, 1.0f);
  steps::addCameraMove(*fm, other, 0.5f);
  steps::CameraSubmit(*fm);
  Frames(2);
  EXPECT_NEAR(X(), -5.0f, 1e-4f);  // the second move, at t = 0.5
  Frames(3);                       // the second ended at frame 4: the first writes alone
  EXPECT_NEAR(X(), 6.25f, 1e-4f);
}

TEST_F(StepsTest, AReleaseCountsWheneverItComes) {
  // Released before the lock's first advance: the lock does not wait.
  steps::addStepLock(*fm);
  steps::delStepLock(*fm);
  steps::addCameraLock(*fm);
  Note("after early release");
  steps::CameraSubmit(*fm);
  Frames(3);
  EXPECT_EQ(trace, std::vector<std::string>{"after early release@1"});

  // One release ends every waiting lock; a lock queued after it waits again.
  trace.clear();
  steps::addStepLock(*fm);
  steps::addStepLock(*fm);
  Note("beside the locks");
  steps::addCameraLock(*fm);
  Note("after the locks");
  steps::addStepLock(*fm);
  steps::CameraSubmit(*fm);
  Frames(5);
  EXPECT_TRUE(CameraSequencer::Get().StepLock);
  EXPECT_EQ(trace, std::vector<std::string>{"beside the locks@" + std::to_string(frame - 5)});
  steps::delStepLock(*fm);
  const int released = frame;
  Frames(3);
  EXPECT_EQ(trace.back(), "after the locks@" + std::to_string(released + 2));
  // The lock beside that note was queued before the release, so it did not wait either.
  Frames(1);
  EXPECT_FALSE(CameraSequencer::Get().Running());

  // A lock queued after a release waits for the next one.
  steps::addStepLock(*fm);
  steps::CameraSubmit(*fm);
  Frames(5);
  EXPECT_TRUE(CameraSequencer::Get().Running());
  EXPECT_TRUE(CameraSequencer::Get().StepLock);
  steps::delStepLock(*fm);
  Frames(2);
  EXPECT_FALSE(CameraSequencer::Get().Running());
}

TEST_F(StepsTest, SubmittingDuringARunAppendsAndNothingIsLost) {
  dt = 0.1f;
  Step(dt);
  steps::addCameraMove(*fm, target, 1.0f);
  steps::CameraSubmit(*fm);
  Frames(3);
  Note("second script");
  steps::CameraSubmit(*fm);  // appended: the running move keeps its own pace
  Frames(2);
  EXPECT_NEAR(X(), 5.0f, 1e-4f);
  Note("queued, not submitted");
  Frames(7);  // the move ends at frame 10, its batch at 11, then the appended batch
  EXPECT_EQ(trace, std::vector<std::string>{"second script@" + std::to_string(frame - 1)});
  Frames(2);
  EXPECT_FALSE(CameraSequencer::Get().Running());
  // The step queued during the run is still pending and runs with the next submit.
  ASSERT_EQ(CameraSequencer::Get().Process.size(), 1u);
  steps::CameraSubmit(*fm);
  EXPECT_EQ(trace.back(), "queued, not submitted@" + std::to_string(frame));
}

TEST_F(StepsTest, ClearDuringARunLetsTheRunningBatchEndAndKeepsPendingSteps) {
  steps::addWaitForSecond(*fm, 0.25f);
  Note("first");
  steps::addCameraLock(*fm);
  Note("dropped");
  steps::CameraSubmit(*fm);
  Note("pending");
  steps::CameraClear(*fm);
  Frames(5);
  EXPECT_EQ(trace, std::vector<std::string>{"first@0"});
  EXPECT_FALSE(CameraSequencer::Get().Running());
  EXPECT_EQ(CameraSequencer::Get().Process.size(), 1u);
}

TEST_F(StepsTest, AFrozenTimeScaleDoesNotStallTheScriptAndIsPutBackAtItsEnd) {
  steps::addTimeScale(*fm, 0.0f);
  steps::addCameraLock(*fm);
  steps::addCameraWaitForSecond(*fm, 0.25f);
  steps::addCameraLock(*fm);
  Note("after the wait");
  steps::CameraSubmit(*fm);
  Frames(1);
  EXPECT_EQ(engine::Time::timeScale(), 0.0f);
  Frames(4);  // the wait counts unscaled time while the scale is 0
  EXPECT_EQ(trace, std::vector<std::string>{"after the wait@5"});
  Frames(2);
  EXPECT_FALSE(CameraSequencer::Get().Running());
  EXPECT_EQ(engine::Time::timeScale(), 1.0f);

  // A scale that is not 0 stays as the script set it.
  steps::addTimeScale(*fm, 0.5f);
  steps::CameraSubmit(*fm);
  Frames(3);
  EXPECT_EQ(engine::Time::timeScale(), 0.5f);
}

TEST_F(StepsTest, StepsThatMissTheirTargetSaySoAndTheBatchGoesOn) {
  GameObject* gone = AddCombatant(5, Vector3(0, 0, 0));
  AddCombatant(6, Vector3(0, 0, 0));
  struct Case {
    const char* name;
    std::function<void(StepsTest&)> step;
    engine::LogType type;
    const char* line;
  };
  const Case cases[] = {
      {"move to an unfiled id", [](StepsTest& t) { steps::addCameraMove(*t.fm, 99, "Head", 1.0f); },
       engine::LogType::Error, "not found memeber 99"},
      {"move to a missing node", [](StepsTest& t) { steps::addCameraMove(*t.fm, 6, "Nope", 1.0f); },
       engine::LogType::Error, "not found Nope"},
      {"move to a model that is gone", [](StepsTest& t) { steps::addCameraMove(*t.fm, 5, "Head", 1.0f); },
       engine::LogType::Error, "the model object of memeber 5 is missing"},
      {"look at a model that is gone", [](StepsTest& t) { steps::addCameraLookatTarget(*t.fm, 5, "Head", 1.0f); },
       engine::LogType::Error, "rootTrans == null"},
      {"look at logs its arguments", [](StepsTest& t) { steps::addCameraLookatTarget(*t.fm, 6, "Head", 0.0f); },
       engine::LogType::Log, "_addCameraLookatTarget：Head 6"},
      {"bind to an unfiled id", [](StepsTest& t) { steps::addCameraBindTarget(*t.fm, 42, "Head", 0); },
       engine::LogType::Error, "camera step: "},
      {"time-line move without a player", [](StepsTest& t) { steps::addCameraTimeLineMove(*t.fm, 6, "", "Head"); },
       engine::LogType::Error, "has no time-line player"},
  };
  engine::Destroy(gone);
  Frames(1);
  for (const Case& c : cases) {
    trace.clear();
    engine::LogCapture log;
    c.step(*this);
    Note("next");
    steps::CameraSubmit(*fm);
    Frames(3);
    EXPECT_TRUE(log.HasContaining(c.type, c.line)) << c.name;
    EXPECT_EQ(trace, std::vector<std::string>{"next@" + std::to_string(frame - 3)}) << c.name;
    EXPECT_FALSE(CameraSequencer::Get().Running()) << c.name;
  }
  EXPECT_THROW(steps::addAnimationPlay(*fm, 99, "Idle"), engine::ScriptError);
}

TEST_F(StepsTest, TheCutSceneFollowEndsWhenItsPlayerStopsAndHidesTheModel) {
  GameObject* model = AddCombatant(3, Vector3(0, 0, 0));
  GameObject* cut = GameObject::Create("Skill01");
  cut->transform()->SetParent(model->transform(), false);
  GameObject* node = GameObject::Create("CamNode");
  node->transform()->SetParent(cut->transform(), false);
  node->transform()->set_position(Vector3(0, 0, 10));
  cut->SetActive(false);
  auto* director = cut->AddComponent<engine::PlayableDirector>();
  std::string why;
  director->playableAsset = engine::ParseTimeline(R"({"duration": 0.5})", "cut", &why);
  root->transform()->set_position(Vector3(0, 0, 0));
  steps::addCameraTimeLineMove(*fm, 3, "ignored", "Skill01");
  steps::addCameraShock(*fm, 3, "Head");
  steps::CameraSubmit(*fm);
  EXPECT_TRUE(director->isPlaying());  // shown, so it plays on activation
  EXPECT_NEAR(root->transform()->position().z, 1.0f, 1e-4f);  // 0.1 of the way per advance
  EXPECT_NE(model->transform()->Find("Head")->gameObject()->GetComponent<engine::ImpulseSource>(), nullptr);
  Frames(3);
  EXPECT_TRUE(model->activeSelf());
  Frames(1);  // the player stopped at 0.5 s
  EXPECT_FALSE(model->activeSelf());
}

TEST_F(StepsTest, ScriptCallsPassTheirValueAndAFailingOneDoesNotStopTheBatch) {
  engine::lua::LuaState lua;
  lua.OpenLibs();
  GameRoot::BindScripts(lua);
  EventManager::SetScriptStateForTests(&lua);
  engine::LogCapture log;
  lua.DoString<void>(R"(
    got = {}
    function records(o) table.insert(got, o == nil and "nil" or (type(o) == "table" and o.k or tostring(o))) end
    function raises() error("boom") end
    local fm = FightManager.GetInstance()
    fm:addCallLuaFunc("records", nil)
    fm:addCallLuaFunc("raises", 1)
    fm:addCallLuaFunc("missing", 1)
    fm:addCallLuaFunc("records", {k = "table"})
    fm:addCameraLock()
    fm:addCallLuaFunc("records", "next batch")
    fm:CameraSubmit()
  )",
                     "test");
  Frames(4);
  EXPECT_FALSE(CameraSequencer::Get().Running());
  EventManager::SetScriptStateForTests(nullptr);
  EXPECT_EQ(lua.DoString<std::string>("return table.concat(got, ',')", "probe"), "nil,table,next batch");
  EXPECT_TRUE(log.HasContaining(engine::LogType::Warning, "addCallLuaFunc: raises failed: "));
  EXPECT_TRUE(log.Has(engine::LogType::Warning, "addCallLuaFunc: no script function missing"));
}

}  // namespace
