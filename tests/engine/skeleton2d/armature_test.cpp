/*
 * Checks the playback clock of a 2D armature: names and lengths are set by hand, a play is
 * started, and frames are stepped by a tenth of a second. Progress is the fraction of the current
 * play, and loopsLeft counts the plays still to come after it. The tests follow finite and endless
 * plays, scaled time, stopping by name, clamped start positions and hidden objects.
 */
#include "engine/skeleton2d/armature.h"

#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "tests/support/engine_world.h"

namespace {

using engine::ArmatureAnimation;
using engine::ArmatureComponent;

class ArmatureTest : public testsupport::EngineTest {
protected:
  // The reference points into the component, so it is valid only while the "boat" object lives.
  ArmatureAnimation& Make() {
    auto* a = engine::GameObject::Create("boat")->AddComponent<ArmatureComponent>();
    a->animation().names = {"idle", "row"};
    a->animation().lengths = {1.0f, 0.5f};
    return a->animation();
  }
  static void Frames(int n, float dt = 0.1f) {
    for (int i = 0; i < n; ++i) engine::FrameDriver::Step(dt);
  }
};

TEST_F(ArmatureTest, PlaysItsTimesThenStopsCompleted) {
  ArmatureAnimation& a = Make();
  ASSERT_TRUE(a.Play("row", 2));
  // Two plays were asked for: the one running and one more.
  EXPECT_EQ(a.loopsLeft(), 1);
  Frames(3);  // 0.3 s of a 0.5 s animation
  EXPECT_NEAR(a.progress(), 0.6f, 1e-4f);
  // 0.6 s in all: 0.5 s finish the first play and 0.1 s of the second is 0.2 of its length.
  Frames(3);  // second play
  EXPECT_TRUE(a.isPlaying());
  EXPECT_EQ(a.loopsLeft(), 0);
  EXPECT_NEAR(a.progress(), 0.2f, 1e-4f);
  // 1.1 s in all, past the 1.0 s that two plays take.
  Frames(5);
  EXPECT_FALSE(a.isPlaying());
  EXPECT_TRUE(a.isCompleted());
  EXPECT_FLOAT_EQ(a.progress(), 1.0f);
}

TEST_F(ArmatureTest, TimeScaleProgressLoopingAndStop) {
  ArmatureAnimation& a = Make();
  a.timeScale = 2.0f;
  ASSERT_TRUE(a.GotoAndPlayByProgress("idle", 0.5f, 0));
  // A play count of 0 means endless, which is reported as -1.
  EXPECT_EQ(a.loopsLeft(), -1);
  Frames(4);  // 0.8 s of animation time: 0.5 + 0.8 wraps to 0.3
  EXPECT_NEAR(a.progress(), 0.3f, 1e-4f);
  EXPECT_TRUE(a.isPlaying());
  a.Stop("row");  // not the current one
  EXPECT_TRUE(a.isPlaying());
  a.Stop("idle");
  Frames(2);
  EXPECT_FALSE(a.isPlaying());
  EXPECT_NEAR(a.progress(), 0.3f, 1e-4f);
  // Out-of-range progress is clamped; an unknown animation changes nothing.
  ASSERT_TRUE(a.GotoAndPlayByProgress("idle", 7.0f, 1));
  // The start was held at 1, the very end, so a single frame completes the one play.
  Frames(1);
  EXPECT_TRUE(a.isCompleted());
  engine::LogCapture log;
  EXPECT_FALSE(a.Play("swim", 1));
  EXPECT_EQ(a.lastAnimationName(), "idle");
  EXPECT_TRUE(log.HasContaining(engine::LogType::Warning, "no animation swim"));
}

TEST_F(ArmatureTest, InactiveArmaturesDoNotAdvance) {
  ArmatureAnimation& a = Make();
  a.Play("idle", 0);
  engine::GameObject::Find("boat")->SetActive(false);
  Frames(3);
  EXPECT_FLOAT_EQ(a.progress(), 0.0f);
}

}  // namespace
