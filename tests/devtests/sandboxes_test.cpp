// The development sandboxes in their development scenes: the target dummy's hits, death and
// return, the death flight's landing points, the hit reaction's one-at-a-time rule, the follow
// offset, camera visibility, the delayed shake and material pulse, the configuration load timer,
// and the developer stopwatches.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "combatants/AnimatorHooks.h"
#include "devtests/Sandboxes.h"
#include "engine/animation/animator.h"
#include "engine/pathfinding/ai_path.h"
#include "devtests/TestProfile.h"
#include "engine/core/game_object.h"
#include "engine/core/input.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/raster.h"
#include "engine/render/renderer.h"
#include "engine/ui/widgets.h"
#include "host/ConfigManager.h"
#include "host/GameLoop.h"
#include "host/PathHelper.h"
#include "tests/devtests/dev_scene_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/game_world.h"

namespace {

using engine::GameObject;
using engine::Vector3;

// Drives the development sandboxes in their scenes and checks object state and log output after a
// set number of frames, 60 to the second. The fixture listens to the engine log and keeps each
// message in lines_, which Count searches by prefix, so much of the behaviour is verified through
// what was logged. Screen size, clocks and layer names outlive a scene, so tests that replace them
// put them back at their end or in TearDown.
class Sandboxes : public devtest::DevSceneTest {
protected:
  void SetUp() override {
    DevSceneTest::SetUp();
    token_ = engine::Debug::AddListener(
        [this](const std::string& m, const std::string&, engine::LogType) { lines_.push_back(m); });
  }
  // The listener captures this, so it must be removed before the fixture is destroyed. The empty
  // function drops a test clock that refers to a local of the test body.
  void TearDown() override {
    engine::Debug::RemoveListener(token_);
    TestProfile::SetClockForTests({});
    DevSceneTest::TearDown();
  }
  // A failed assertion here returns only from Load; the calling test goes on.
  void Load(const std::string& scene) { ASSERT_NE(engine::SceneManager::LoadScene(scene), nullptr) << scene; }
  static GameObject* Object(const std::string& name) {
    GameObject* o = GameObject::Find(name);
    EXPECT_NE(o, nullptr) << name;
    return o;
  }
  // rfind from position 0 can match only at the start, which makes it a prefix test. A longer line
  // counts too: "SendCommand" also matches "SendCommandadd_gold 100".
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& l : lines_) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  std::uint64_t token_ = 0;
  std::vector<std::string> lines_;
};

// Compares each axis on its own, so the points may differ by up to eps along all three at once.
bool Near(const Vector3& a, const Vector3& b, float eps = 1e-2f) {
  return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

TEST_F(Sandboxes, TheDummyLoses40PerPlayerBulletDiesAtZeroAndComesBackAfterThreeSeconds) {
  Load("DevMonster");
  testsupport::Frames(2);
  GameObject* monster = Object("Monster");
  GameObject* bullet = Object("Bullet");
  GameObject* stone = Object("Stone");
  auto* dummy = monster->GetComponent<TestMonster>();
  ASSERT_NE(dummy, nullptr);

  // Moves the body into the dummy and out again. Leaving matters: without it the next call would
  // continue the same contact instead of making a new hit.
  auto hit = [](GameObject* body) {
    body->transform()->set_position(Vector3(0, 0, 0));
    testsupport::Frames(3);
    body->transform()->set_position(Vector3(0, 0, -10));
    testsupport::Frames(3);
  };
  hit(stone);  // not a player bullet
  EXPECT_EQ(dummy->HP, 100);
  hit(bullet);
  EXPECT_EQ(dummy->HP, 60);
  hit(bullet);
  EXPECT_EQ(dummy->HP, 20);
  // 20 - 40 = -20: the health is not clamped at zero, and any value at or below it is death.
  hit(bullet);
  EXPECT_EQ(dummy->HP, -20);
  EXPECT_FALSE(monster->activeSelf());

  // The death effect one unit above, for five seconds.
  GameObject* effect = GameObject::Find("DeadEffect(Clone)");
  ASSERT_NE(effect, nullptr);
  EXPECT_TRUE(Near(effect->transform()->position(), Vector3(0, 1, 0)));

  testsupport::Frames(170);  // 2.9 s after the death (plus the frames of the exit)
  EXPECT_FALSE(monster->activeSelf());
  // About 3.1 s after the death, so the dummy is back with full health while its five-second
  // effect is still there.
  testsupport::Frames(12);
  EXPECT_TRUE(monster->activeSelf());
  EXPECT_EQ(dummy->HP, 100);
  EXPECT_NE(GameObject::Find("DeadEffect(Clone)"), nullptr);
  // Brings the time since the death to a little over five seconds.
  testsupport::Frames(120);
  EXPECT_EQ(GameObject::Find("DeadEffect(Clone)"), nullptr);
}

// The landing point keeps the body's direction from the bow and its own height, and sets the flat
// distance to 10. So (0, 1, 12) with the bow at the origin becomes (0, 1, 10).
TEST_F(Sandboxes, TheDeathFlightLandsTenUnitsFromTheBowAndRepeatsEveryThreeSeconds) {
  // 4 units from the bow: 6 farther away; 12 units: 2 closer.
  EXPECT_TRUE(Near(TestDieFly::LandingPoint(Vector3(4, 0, 0), Vector3(0, 0, 0)), Vector3(10, 0, 0)));
  EXPECT_TRUE(Near(TestDieFly::LandingPoint(Vector3(0, 1, 12), Vector3(0, 0, 0)), Vector3(0, 1, 10)));

  Load("DevDieFly");
  // 185 frames are just past the first start at 3 s; the marker cubes already stand on the landing
  // points while the bodies are still in the air.
  testsupport::Frames(3 * 60 + 5);
  GameObject* near = Object("Near");
  GameObject* far = Object("Far");
  GameObject* nearMark = Object("Cube(Near)");
  GameObject* farMark = Object("Cube(Far)");
  ASSERT_TRUE(near && far && nearMark && farMark);
  EXPECT_TRUE(Near(nearMark->transform()->position(), Vector3(10, 0, 0)));
  EXPECT_TRUE(Near(farMark->transform()->position(), Vector3(0, 1, 10)));
  // Mid-flight the body is above its own height; after the second it is down on the mark.
  testsupport::Frames(25);
  EXPECT_GT(near->transform()->position().y, 4.0f);
  // Now 250 frames in, about 1.2 s after take-off, so the one-second flight is over.
  testsupport::Frames(40);
  EXPECT_TRUE(Near(near->transform()->position(), Vector3(10, 0, 0)));
  EXPECT_TRUE(Near(far->transform()->position(), Vector3(0, 1, 10)));
  // The next flight starts again from the remembered pose, reusing the marker.
  testsupport::Frames(2 * 60 + 10);
  // At 380 frames, or 6.3 s, the second flight is a third of the way along. An x below 9 shows
  // that the body left the mark at x 10 and began again from its start.
  EXPECT_LT(near->transform()->position().x, 9.0f);
  int markers = 0;
  // Counts by name among the untagged objects, since a second marker would carry the same name.
  for (GameObject* o : GameObject::FindGameObjectsWithTag("Untagged")) markers += o->name() == "Cube(Near)" ? 1 : 0;
  EXPECT_EQ(markers, 1);
}

// The logged direction drops the height: (1, 2, 3) becomes (1, 0, 3). The last argument is the
// length of the push.
TEST_F(Sandboxes, AHitbackWhileTheReactionPlaysIsIgnored) {
  Load("DevViewers");
  testsupport::Frames(1);
  auto* reaction = Object("Hitter")->GetComponent<TestAnimator>();
  ASSERT_NE(reaction, nullptr);
  GameObject* dummy = Object("Dummy");
  reaction->Hitback(1, 2, 3, 2);
  testsupport::Frames(30);
  reaction->Hitback(1, 2, 3, 5);  // still shaking: nothing
  EXPECT_EQ(Count("HitBack=="), 1);
  EXPECT_NE(std::find(lines_.begin(), lines_.end(), "HitBack==(1.00, 0.00, 3.00)"), lines_.end());
  // 3.5 s after the first call. The dummy rests 2 units back, so the ignored call with 5 added
  // nothing, and the shaken character has returned to its local origin.
  testsupport::Frames(3 * 60);
  EXPECT_TRUE(Near(dummy->transform()->position(), Vector3(0, 0, -2)));
  EXPECT_TRUE(Near(Object("Character")->transform()->localPosition(), Vector3(0, 0, 0)));
  // Once it ended a new one runs.
  reaction->Hitback(0, 0, 0, 1);
  EXPECT_EQ(Count("HitBack=="), 2);
}

// The offset is held in the leader's own axes: 3 forward and 2 right. With forward +x and right
// -z, (5, 0, 5) becomes (5 + 3, 0, 5 - 2) = (8, 0, 3).
TEST_F(Sandboxes, TheFollowerKeepsItsOffsetAndTheViewerLogsWhatTheCameraSees) {
  Load("DevViewers");
  testsupport::Frames(2);
  // Leader at (5, 0, 5) turned 90 degrees: right is -z, forward is +x.
  EXPECT_TRUE(Near(Object("Follower")->transform()->position(), Vector3(8, 0, 3)));
  // Only the position changes. The leader keeps its turn, so the offset is still (3, 0, -2).
  Object("Leader")->transform()->set_position(Vector3(0, 0, 0));
  testsupport::Frames(1);
  EXPECT_TRUE(Near(Object("Follower")->transform()->position(), Vector3(3, 0, -2)));

  EXPECT_TRUE(Object("Seen")->GetComponent<TestCameraVisble>()->isLook);
  EXPECT_FALSE(Object("Aside")->GetComponent<TestCameraVisble>()->isLook);
  EXPECT_GT(Count("isLook True"), 0);
  EXPECT_GT(Count("isLook False"), 0);
}

TEST_F(Sandboxes, StopwatchesLogStartEndAndRoundedSeconds) {
  double now = 1700000000000.0;
  // The clock gives milliseconds and reads the local by reference, so adding to now moves time for
  // the stopwatches.
  TestProfile::SetClockForTests([&now] { return now; });
  TestProfile* p = TestProfile::GetInstance();
  EXPECT_EQ(p, TestProfile::GetInstance());

  p->Start("load");
  now += 1234.0;
  p->End("load");
  // Only the last three lines are compared, as loading and setup may have logged before them.
  EXPECT_EQ(std::vector<std::string>(lines_.end() - 3, lines_.end()),
            (std::vector<std::string>{"startTime=1700000000000", "endTime=1700000001234",
                                      "---------------[ load ], seconds=1.23"}));
  // Ending a name that was never started throws instead of logging a duration.
  EXPECT_THROW(p->End("never"), std::out_of_range);

  // Under 0.1 s: the times but no seconds line.
  lines_.clear();
  p->StartNoFlag();
  now += 50.0;
  p->EndNoFlag("quick");
  EXPECT_EQ(lines_.size(), 2u);
  p->StartNoFlag();
  now += 125.0;
  p->EndNoFlag("slow");
  EXPECT_EQ(lines_.back(), "-------------slow, seconds=0.12");  // a half goes to even

  lines_.clear();
  p->RegisterDurationSE("open", "shown");
  p->RegisterDurationSE("tap", "other");
  now += 2000.0;
  // The entry is found by its end name: "shown" closes "open", while "tap" still waits for "other"
  // and logs no duration.
  p->SetDurationEnd("shown");
  ASSERT_EQ(lines_.size(), 3u);
  // Whole seconds are printed without decimals: 2, not 2.00.
  EXPECT_EQ(lines_[2], "---------------[ open:shown ], seconds=2");
}

// The delay covers 0 to 2 s and the shake 2 to 4 s. Snapping rounds to whole units, so with a
// strength of 1 around x 2 the only values are 1, 2 and 3.
TEST_F(Sandboxes, TheShakeWaitsTwoSecondsThenSnapsRoundItsPlaceAndSettles) {
  Load("DevTools");
  GameObject* shaker = Object("Shaker");
  const Vector3 home(2, 0, 3);
  testsupport::Frames(110);  // 1.83 s
  EXPECT_TRUE(Near(shaker->transform()->position(), home));
  // The shake may put the object back on its place in some frames, and the loop starts shortly
  // before the shake does, so one frame away from home is enough.
  int moved = 0;
  for (int f = 0; f < 120; ++f) {  // the shake's two seconds
    testsupport::Frames(1);
    const Vector3 p = shaker->transform()->position();
    moved += Near(p, home) ? 0 : 1;
    EXPECT_EQ(p.y, 0.0f) << "no strength on y";
    EXPECT_EQ(p.x, std::round(p.x)) << "snapping";
    EXPECT_LE(std::fabs(p.x - home.x), 1.0f);
    EXPECT_LE(std::fabs(p.z - home.z), 1.0f);
  }
  EXPECT_GT(moved, 0);
  // Ends at frame 260, or 4.3 s, after the shake has finished.
  testsupport::Frames(30);
  EXPECT_TRUE(Near(shaker->transform()->position(), home));
}

TEST_F(Sandboxes, TheMaterialPulseLogsTheShaderAndGoesToOneAndBackAfterThreeSeconds) {
  GameObject* glow = GameObject::Create("Glow");
  auto* renderer = glow->AddComponent<engine::MeshRenderer>();
  renderer->set_sharedMaterial(std::make_shared<engine::Material>("Glow", "Custom/Fresnel"));
  renderer->material()->SetFloat("_Fresnel", 0.0f);
  // The renderer is assigned before the first frame, because the behaviour looks for it when it
  // starts. The bare object below shows what happens without one.
  glow->AddComponent<TestMaterial>()->renderer = engine::Handle<engine::Renderer>::From(renderer);
  testsupport::Frames(1);
  EXPECT_EQ(Count("Custom/Fresnel"), 1);
  testsupport::Frames(170);  // 2.85 s
  EXPECT_FLOAT_EQ(renderer->material()->GetFloat("_Fresnel"), 0.0f);
  testsupport::Frames(21);  // 3.2 s: up
  EXPECT_NEAR(renderer->material()->GetFloat("_Fresnel"), 1.0f, 0.1f);
  // At 222 frames, 3.7 s, the pulse has gone back to zero and stays there.
  testsupport::Frames(30);  // and down again
  EXPECT_NEAR(renderer->material()->GetFloat("_Fresnel"), 0.0f, 1e-4f);

  // Without a renderer: one error line, nothing else.
  lines_.clear();
  GameObject::Create("Bare")->AddComponent<TestMaterial>();
  testsupport::Frames(1);
  EXPECT_EQ(lines_, (std::vector<std::string>{"TestMaterial: 'Bare' has no renderer with a material"}));
}

// The timer fires the shared update hook itself, once a frame, and measures the load by the
// real-time clock. Time stands still here except for the 40 ms that each hook step adds, so a load
// that ends after one step logs exactly "40毫秒".
TEST_F(Sandboxes, TheConfigTimerStepsTheFrameHookAndLogsTheLoadTimeOnce) {
  struct Case {
    const char* what;
    bool archive;
    int lines;  // "毫秒" lines after ten frames
  };
  for (const Case& c : {Case{"an archive in the hot-update folder", true, 1}, Case{"no archive", false, 0}}) {
    SCOPED_TRACE(c.what);
    // Both cases share one test body, so the world is torn down and set up by hand to give each a
    // fresh scene and listener.
    TearDown();
    SetUp();
    lines_.clear();
    Load("DevTools");  // its behaviours start with the first frame
    const std::filesystem::path folder = testsupport::MakeTestFolder("dev_config");
    // The folders are set after the scene load but before the first frame, in time for the
    // behaviours' start.
    PathHelper::SetFolders(folder.string(), folder.string(), folder.string());
    std::filesystem::create_directories(PathHelper::AppHotfixResPath());
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // frame runs. Two bytes are enough, as the case checks that the load ends, not what it read.
    if (c.archive) std::ofstream(std::filesystem::path(PathHelper::AppHotfixResPath()) / "cfg.zip") << "PK";
    // Each step of the shared hook is 40 ms of real time.
    double now = 10.0;
    engine::Time::SetRealtimeClock([&now] { return now; });
    struct Stepper {
      double* now;
      int steps = 0;
      void Step() {
        ++steps;
        *now += 0.04;
      }
    } stepper{&now};
    // Stepping frames does not fire this hook on its own, so ten steps in ten frames must come
    // from the timer, with or without an archive.
    GameLoop::onUpdate.Attach(&stepper, &Stepper::Step);
    testsupport::Frames(10);
    // The stepper and the clock's variable are locals of this pass, so both are unhooked before
    // they go out of scope.
    GameLoop::onUpdate.Detach(&stepper, &Stepper::Step);
    engine::Time::SetRealtimeClock({});
    EXPECT_EQ(stepper.steps, 10) << "the timer steps the hook itself";
    EXPECT_EQ(Count("40毫秒"), c.lines);
    EXPECT_EQ(Object("ConfigTimer")->GetComponent<TestCase_Config>()->isDone, c.archive);
    // Clears the shared configuration, so that what the first case loaded cannot make the second
    // look done.
    ConfigManager::ResetForTests();
    std::filesystem::remove_all(folder);
  }
}

// Rounding works on hundredths of a second: 125 ms is 12.5, which goes to the even 12, while 135
// ms is 13.5 and goes to 14. Negative spans follow the same rule: -1.5 goes to -2, giving -0.02.
TEST(SandboxRounding, SecondsRoundToTwoDecimalsHalvesToEven) {
  struct Case {
    double ms;
    double seconds;
  };
  for (const Case& c : std::vector<Case>{{125, 0.12}, {135, 0.14}, {1234, 1.23}, {1236, 1.24}, {0, 0}, {-15, -0.02}}) {
    SCOPED_TRACE(c.ms);
    EXPECT_DOUBLE_EQ(TestProfile::Seconds(1000.0, 1000.0 + c.ms), c.seconds);
  }
}

TEST_F(Sandboxes, TheClickRayFindsFriendsOnlyWithin200Units) {
  // The layer is named before the scene loads, so that the click can look up "Friend" by name.
  engine::LayerMask::SetLayerName(8, "Friend");
  Load("DevRaycast");
  testsupport::Frames(1);
  GameObject* ally = Object("Ally");
  const float cx = static_cast<float>(engine::Screen::width()) / 2.0f;
  const float cy = static_cast<float>(engine::Screen::height()) / 2.0f;
  // Clears the log first, so that counts concern this click alone. The release gets its own frame;
  // without it the next press would not be a new one.
  auto click = [&] {
    lines_.clear();
    engine::Input::QueueMouseButton(0, true, cx, cy);
    testsupport::Frames(1);
    engine::Input::QueueMouseButton(0, false, cx, cy);
    testsupport::Frames(1);
  };

  // The wall in front is on another layer: the ray passes it and hits the ally's near face.
  click();
  EXPECT_EQ(Count("按下鼠标"), 1);
  ASSERT_EQ(Count("click object name is "), 1);
  const auto line = std::find_if(lines_.begin(), lines_.end(), [](const std::string& l) { return l.rfind("click", 0) == 0; });
  EXPECT_EQ(*line, "click object name is Ally , hit point (0.00, 0.00, -1.00)");

  // Held down, no new press; out of range, the press alone.
  testsupport::Frames(3);
  // The near face is now at z 199. The ray starts on the far side of z -1, where it hit before, so
  // the distance is over 200.
  ally->transform()->set_position(Vector3(0, 0, 200));
  click();
  EXPECT_EQ(Count("按下鼠标"), 1);
  EXPECT_EQ(Count("click object name is "), 0);

  // Without the layer named, nothing is a friend.
  ally->transform()->set_position(Vector3(0, 0, 0));
  // The ally is back in range, so only the missing layer name can explain the lack of a hit. The
  // reset also removes the name for later tests.
  engine::LayerMask::ResetNames();
  click();
  EXPECT_EQ(Count("click object name is "), 0);
}

// The button starts at the screen centre and is 100 by 100, so on a screen 160 high its lower part
// is cut off: y 80 to 180 shows only down to 160.
TEST_F(Sandboxes, TheStartButtonIsDrawnFromTheScreenCentreUntilItsObjectGoes) {
  engine::Screen::SetResolution(200, 160);
  Load("DevRaycast");
  testsupport::Frames(1);
  // Frame rows count from the bottom, so the row is flipped: y 150 from the top of a 160-pixel
  // frame is row 9.
  auto at = [](int x, int y) {
    const engine::FrameBuffer& f = engine::Graphics::CurrentFrame();
    return f.GetPixel(x, f.height() - 1 - y);  // from the top left
  };
  const engine::Color32 inside = at(190, 150);  // near the far corner, clear of the label
  EXPECT_GT(inside.r, 200);
  EXPECT_GT(inside.g, 200);
  EXPECT_LT(at(90, 70).r, 200);  // just above and left of the centre
  EXPECT_EQ(TestBtn::Rect(), engine::Vector4(100, 80, 100, 100));

  engine::Destroy(Object("Button"));
  // A new frame must be drawn before the pixel can show that the button is gone.
  testsupport::Frames(1);
  EXPECT_LT(at(190, 150).r, 200);
  engine::Screen::Reset();
}

TEST_F(Sandboxes, TheCommandLineSendsTheFieldsTextOnEachClick) {
  engine::Screen::SetResolution(400, 300);
  Load("DevRaycast");
  testsupport::Frames(1);
  auto* field = Object("commandInput")->GetComponent<engine::InputField>();
  ASSERT_NE(field, nullptr);
  field->set_text("add_gold 100");
  // A click on the button (x 240..320, y 10..40 from the top left).
  auto click = [] {
    // Input counts y from the bottom: 300 - 20 = 280 is 20 from the top, inside the button's 10 to
    // 40.
    const float y = static_cast<float>(engine::Screen::height()) - 20.0f;
    engine::Input::QueueMouseButton(0, true, 260, y);
    testsupport::Frames(1);
    engine::Input::QueueMouseButton(0, false, 260, y);
    testsupport::Frames(1);
  };
  click();
  EXPECT_EQ(std::count(lines_.begin(), lines_.end(), "SendCommandadd_gold 100"), 1);
  field->set_text("");
  click();
  // An empty field is still sent, as the bare prefix, so the count rises from one to two.
  EXPECT_EQ(Count("SendCommand"), 2);
  EXPECT_EQ(lines_.back(), "SendCommand");

  // The behaviour destroyed: the button clicks on without it.
  engine::Destroy(Object("CommandLine")->GetComponent<TestComand>());
  testsupport::Frames(1);
  click();
  EXPECT_EQ(Count("SendCommand"), 2);
  engine::Screen::Reset();
}

// A missing child is reported in one line that names the object and both children it needs.
TEST_F(Sandboxes, TheCommandLineWithoutItsWidgetsSaysWhatIsMissing) {
  Load("DevRaycast");
  GameObject* bare = GameObject::Create("Bare");
  bare->AddComponent<TestComand>();
  testsupport::Frames(1);
  EXPECT_EQ(Count("TestComand: 'Bare' needs the children commandInput (a text field) and commandBtn (a button)"), 1);
}

TEST_F(Sandboxes, TheAnimationEventTestAddsOneRelayWithId100AndTheOwnAnimator) {
  Load("DevAnimEvent");
  // Several frames are stepped so that a relay added on each update would show up as more than
  // one.
  testsupport::Frames(3);
  struct Case {
    const char* object;
    bool animated;
  };
  for (const Case& c : {Case{"Dancer", true}, Case{"Statue", false}}) {
    GameObject* o = Object(c.object);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetComponents<AnimationCallBack>().size(), 1u) << c.object;  // once, when it starts, not each frame
    auto* relay = o->GetComponent<AnimationCallBack>();
    ASSERT_NE(relay, nullptr) << c.object;
    EXPECT_EQ(relay->id, 100) << c.object;
    // Without an Animator on the object the relay is still added, but its animator stays null.
    EXPECT_EQ(relay->animator.get(), c.animated ? o->GetComponent<engine::Animator>() : nullptr) << c.object;
  }
}

TEST_F(Sandboxes, TheWalkerFollowsItsTargetWalksByTheDragAndShootsOncePerSpace) {
  Load("DevWalker");
  testsupport::Frames(2);
  GameObject* walker = Object("Walker");
  auto* role = walker->GetComponent<RoleEvent>();
  ASSERT_NE(role, nullptr);
  EXPECT_EQ(Count("TestManager Update"), 2);

  // Following: the path agent is given the target's position.
  role->SetTarget(Object("Goal")->transform());
  testsupport::Frames(1);
  ASSERT_TRUE(walker->GetComponent<engine::AIPath>()->destination().has_value());
  EXPECT_TRUE(Near(*walker->GetComponent<engine::AIPath>()->destination(), Vector3(8, 0, 6)));

  // Shooting: once, again only after shootSpace; the shot goes after 3 s; never at no target.
  role->FireBullet("");
  role->FireBullet("");
  EXPECT_EQ(Count("FireBullet"), 1);
  GameObject* shot = GameObject::Find("Arrow(Clone)");
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(Near(shot->transform()->position(), Vector3(0, 1, 1)));
  testsupport::Frames(125);  // past 2 s
  role->FireBullet("");
  EXPECT_EQ(Count("FireBullet"), 2);
  // 195 frames after the first shot are 3.25 s, past its lifetime; the second is only 1.2 s old,
  // so one arrow remains.
  testsupport::Frames(70);  // the first shot is past 3 s
  int shots = 0;
  for (GameObject* root : engine::SceneManager::GetActiveScene()->GetRootGameObjects()) shots += root->name() == "Arrow(Clone)";
  EXPECT_EQ(shots, 1);
  // An inactive target counts as none. The 130 frames outlast the waiting time, so that cannot be
  // what blocks this shot.
  Object("Goal")->SetActive(false);
  testsupport::Frames(130);
  role->FireBullet("");
  EXPECT_EQ(Count("FireBullet"), 2);

  // A drag to the right walks it along +x at WalkSpeed and clears the target; still or released, it stops.
  const Vector3 before = walker->transform()->position();
  // The pointer is placed before the press, so the drag starts from a known point and the press
  // itself brings no movement.
  engine::Input::QueueMouseMove(100, 100);
  testsupport::Frames(1);
  engine::Input::QueueMouseButton(0, true, 100, 100);
  testsupport::Frames(1);
  EXPECT_EQ(Count("TouchStart"), 1);
  // Moves 5 pixels a frame, because a pointer that stays still would stop the walk.
  for (int i = 1; i <= 30; ++i) {
    engine::Input::QueueMouseMove(100.0f + 5.0f * static_cast<float>(i), 100);
    testsupport::Frames(1);
  }
  EXPECT_EQ(role->target.get(), nullptr);
  const Vector3 moved = walker->transform()->position();
  // 30 frames at 1/60 s and 10 units a second make 5 units. The direction comes from the drag and
  // the speed does not depend on its length.
  EXPECT_NEAR(moved.x - before.x, 30.0f * testsupport::kFrame * 10.0f, 0.5f);
  EXPECT_NEAR(moved.z, before.z, 1e-3f);
  EXPECT_GT(Count("TouchMove:  "), 0);
  engine::Input::QueueMouseButton(0, false, 250, 100);
  testsupport::Frames(3);
  EXPECT_EQ(Count("TouchEnd"), 1);
  // The tolerance allows for one more frame of walking, 10 / 60 or about 0.17 units, around the
  // release.
  EXPECT_TRUE(Near(walker->transform()->position(), moved, 0.2f));
}

}  // namespace
