// The state hook that shakes the camera after a delay in animation time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/animation/animator.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "host/PathHelper.h"
#include "presentation/AnimatorShock.h"
#include "tests/support/game_world.h"
#include "tests/support/temp_folder.h"

namespace {

using engine::GameObject;
using engine::Vector3;

// "Hit" shakes 0.95 s of animation time after its entry; "Back" leads from it to "Idle".
const char* kController = R"({
  "parameters": [{"name": "Hit", "type": "Trigger"}, {"name": "Back", "type": "Trigger"}],
  "layers": [{"name": "Base Layer", "defaultState": "Idle", "states": [
    {"name": "Idle", "length": 1, "loop": true,
     "transitions": [{"to": "Hit", "conditions": [{"parameter": "Hit", "mode": "If"}]}]},
    {"name": "Hit", "length": 5, "loop": true,
     "behaviours": [{"type": "AnimatorShock", "fields": {"DelayTime": 0.95,
                     "cameraShock": {"Direction": [0, 0.5, 0], "Count": 1, "Frequency": 0.2}}}],
     "transitions": [{"to": "Idle", "conditions": [{"parameter": "Back", "mode": "If"}]}]}]}]})";

// Drives an Animator whose "Hit" state carries an AnimatorShock hook, frame by frame at 0.1 s, and
// watches when the hook's cameraShock starts shaking. SetUp builds the camera, the controller and
// the model and keeps the hook; the timing tests then fire triggers and count frames with
// FramesToShake. The remaining tests create hooks straight from JSON through the registry, without
// an animator.
class AnimatorShockTest : public testsupport::WorldTest {
protected:
  void SetUp() override {
    WorldTest::SetUp();
    const char* data = std::getenv("GAME_TEST_DATA");
    ASSERT_NE(data, nullptr);
    persistent_ = testsupport::MakeTestFolder("animator_shock");
    // The bundle folder serves as both data paths, so a shake given by name can be found among the
    // built-in assets.
    const std::string bundles = std::string(data) + "/bundles";
    PathHelper::SetFolders(bundles, bundles, persistent_.string());
    GameObject* eye = GameObject::Create("Camera");
    eye->set_tag("MainCamera");
    eye->AddComponent<engine::Camera>();
    std::string error;
    auto controller = engine::AnimatorController::FromJson(nlohmann::json::parse(kController), error);
    ASSERT_TRUE(controller) << error;
    animator = GameObject::Create("Model")->AddComponent<engine::Animator>();
    animator->set_runtimeAnimatorController(controller);
    engine::FrameDriver::Step(0.1f);  // Idle entered
    // The hook belongs to the animator's running state machine, so it is fetched after the
    // controller is set and the first frame has run.
    hook = animator->GetBehaviour<AnimatorShock>();
    ASSERT_NE(hook, nullptr);
    ASSERT_TRUE(hook->cameraShock);
  }
  // Frames of 0.1 s until the shake starts; -1 when it has not within `limit` frames.
  int FramesToShake(int limit) {
    // Checks after each step, so 1 means the shake began in the first frame. A result of -1 has
    // still used up `limit` frames, which the callers count on.
    for (int f = 1; f <= limit; ++f) {
      engine::FrameDriver::Step(0.1f);
      if (hook->cameraShock->IsShaking()) return f;
    }
    return -1;
  }
  void TearDown() override {
    WorldTest::TearDown();
    // With an error_code, a folder that cannot be removed does not throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(persistent_, ec);
  }
  std::filesystem::path persistent_;
  // Both pointers belong to the current world and are set again by each SetUp; old values must not
  // be used after TearDown.
  engine::Animator* animator = nullptr;
  AnimatorShock* hook = nullptr;
};

TEST_F(AnimatorShockTest, TheDelayRunsInAnimationTime) {
  // The trigger is taken at the end of the first frame; the delay counts from the next update.
  struct Case {
    float speed;
    // The numbers fit an elapsed delay of (frame - 2) × 0.1 × speed. At speed 1, frame 11 has 0.9
    // and frame 12 has 1.0, the first past 0.95; at speed 2, frame 6 has 0.8 and frame 7 has 1.0.
    int frame;
  } cases[] = {{1.0f, 12}, {2.0f, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    // Rebuilds the world for each speed, so no trigger, state or shake carries over. The
    // framework's own TearDown then ends the last one.
    TearDown();
    SetUp();
    animator->set_speed(c.speed);
    animator->SetTrigger("Hit");
    EXPECT_EQ(FramesToShake(40), c.frame);
    EXPECT_FALSE(hook->pending());
  }
}

TEST_F(AnimatorShockTest, TheDelayStandsStillWhileTheStateDoesNotPlayAndLeavingDropsIt) {
  animator->SetTrigger("Hit");
  // These six frames use up 0.4 s of the delay (6 - 2 frames of 0.1 s).
  EXPECT_EQ(FramesToShake(6), -1);
  animator->set_enabled(false);
  EXPECT_EQ(FramesToShake(30), -1) << "a disabled animator keeps the shake waiting";
  EXPECT_TRUE(hook->pending());
  animator->set_enabled(true);
  // Six frames here and six before the pause add up to the twelve of an unbroken run, so the
  // thirty disabled frames counted for nothing.
  EXPECT_EQ(FramesToShake(10), 6) << "and the delay goes on from where it stood";
  // One second is more than the single 0.2 s cycle of the shake, and the hook must not start
  // another while the same visit to "Hit" goes on.
  for (int f = 0; f < 10; ++f) engine::FrameDriver::Step(0.1f);
  ASSERT_FALSE(hook->cameraShock->IsShaking());

  animator->SetTrigger("Back");
  // One frame to go back to "Idle"; only from there can the next "Hit" trigger enter the state
  // anew and start a fresh delay.
  engine::FrameDriver::Step(0.1f);
  animator->SetTrigger("Hit");
  EXPECT_EQ(FramesToShake(5), -1);
  animator->SetTrigger("Back");  // left before the delay is over
  // Thirty frames reach well past frame 12, where the shake would have started had leaving the
  // state not dropped it.
  EXPECT_EQ(FramesToShake(30), -1);
  EXPECT_FALSE(hook->pending());
}

TEST_F(AnimatorShockTest, AShakeIsDescribedInlineOrNamedAsABuiltInOne) {
  // "Hit" here names a shake asset, not the animator state. Its Count of 2 tells it apart from the
  // inline shake in kController, which has 1.
  auto named = engine::StateBehaviourRegistry::Create("AnimatorShock", nlohmann::json{{"cameraShock", "Hit"}});
  auto* shock = dynamic_cast<AnimatorShock*>(named.get());
  ASSERT_TRUE(shock && shock->cameraShock);
  EXPECT_EQ(shock->cameraShock->Count, 2);
  EXPECT_EQ(shock->cameraShock->Direction, Vector3(0, 0.5f, 0));
  EXPECT_EQ(hook->cameraShock->Count, 1) << "the inline one of the fixture";
  EXPECT_FLOAT_EQ(hook->DelayTime, 0.95f);
}

TEST_F(AnimatorShockTest, AMalformedShakeIsRefusedWithAnErrorLine) {
  // In order: a vector with two numbers, a fractional count, text for a number, a value that is
  // neither object nor name, and two names that lead to no shake.
  const char* bad[] = {R"({"Direction": [0, 1]})", R"({"Count": 1.5})", R"({"Frequency": "fast"})", R"(7)",
                       R"("NoSuchShake")", R"("Audio/notaclip")"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    engine::LogCapture log;
    auto b = engine::StateBehaviourRegistry::Create(
        "AnimatorShock", nlohmann::json{{"DelayTime", 0.1}, {"cameraShock", nlohmann::json::parse(text)}});
    auto* shock = dynamic_cast<AnimatorShock*>(b.get());
    // Only the shake is refused: the hook itself is still created, with an empty cameraShock.
    ASSERT_NE(shock, nullptr);
    EXPECT_FALSE(shock->cameraShock);
    // Counts only error lines with the hook's own prefix, so each bad value must be reported once,
    // neither silently dropped nor reported twice.
    int refusals = 0;
    for (const auto& e : log.entries())
      refusals += e.type == engine::LogType::Error && e.message.find("AnimatorShock: cameraShock") != std::string::npos;
    EXPECT_EQ(refusals, 1);
  }
}

}  // namespace
