/*
 * Plays clips on one AudioSource and checks its clock and playing state after whole frames of the
 * frame driver. Each test gets a fresh speaker and a one-second clip from SetUp, and moves time
 * only through Frames, so an expected time is the number of frames times the step, wrapped or
 * reset at the clip's end. Refused values are judged by the log as well as by the property that
 * must keep its old value.
 */
#include "engine/audio/audio.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "tests/support/engine_world.h"

namespace engine {
namespace {

class AudioTest : public testsupport::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    source = GameObject::Create("Speaker")->AddComponent<AudioSource>();
    clip = std::make_shared<AudioClip>("hit", 1.0f);
  }
  // A step of 0.25 s is exact in binary, so sums of the default step gather no rounding error.
  static void Frames(int n, float dt = 0.25f) {
    for (int i = 0; i < n; ++i) FrameDriver::Step(dt);
  }
  AudioSource* source = nullptr;
  std::shared_ptr<AudioClip> clip;
};

TEST_F(AudioTest, PlaybackClockLoopsOrStopsAtTheEnd) {
  struct Case {
    bool loop;
    int frames;  // of 0.25 s
    bool playing;
    float time;
  };
  // Six looping frames make 1.5 s, which wraps once in a 1 s clip and leaves 0.5; twelve make 3 s
  // and land on 0. Without looping, four frames reach the end, which stops the source and rewinds
  // it.
  const Case cases[] = {{false, 2, true, 0.5f}, {false, 4, false, 0.0f}, {true, 6, true, 0.5f}, {true, 12, true, 0.0f}};
  for (const Case& c : cases) {
    source->set_clip(clip);
    source->loop = c.loop;
    source->Play();
    Frames(c.frames);
    EXPECT_EQ(source->isPlaying(), c.playing) << c.loop << " " << c.frames;
    EXPECT_NEAR(source->time(), c.time, 1e-4f) << c.loop << " " << c.frames;
    // Three of the four cases are still playing here, so the source is stopped before the next one
    // starts.
    source->Stop();
  }
  // The clock is real time: a stopped game clock does not stop the sound.
  source->loop = false;
  source->Play();
  Time::set_timeScale(0.0f);
  Frames(2);
  EXPECT_NEAR(source->time(), 0.5f, 1e-4f);
}

TEST_F(AudioTest, PauseHoldsStopRewindsAndOneShotsCount) {
  source->set_clip(clip);
  source->Play();
  Frames(1);
  source->Pause();
  EXPECT_FALSE(source->isPlaying());
  // Four frames are a full second, enough to end the clip if the pause did not hold its clock.
  Frames(4);
  EXPECT_NEAR(source->time(), 0.25f, 1e-4f);
  source->UnPause();
  Frames(1);
  EXPECT_NEAR(source->time(), 0.5f, 1e-4f);
  source->Stop();
  EXPECT_FALSE(source->isPlaying());
  EXPECT_EQ(source->time(), 0.0f);

  source->PlayOneShot(std::make_shared<AudioClip>("shot", 0.5f));
  EXPECT_TRUE(source->isPlaying());
  // The 0.5 s one-shot ends after two frames. Until then it alone makes isPlaying true, since the
  // clip was stopped before.
  Frames(2);
  EXPECT_FALSE(source->isPlaying());

  // A new clip stops the old one; without a clip nothing plays.
  source->Play();
  source->set_clip(std::make_shared<AudioClip>("other", 2.0f));
  EXPECT_FALSE(source->isPlaying());
  source->set_clip(nullptr);
  source->Play();
  EXPECT_FALSE(source->isPlaying());
}

TEST_F(AudioTest, VolumeIsClampedAndBadNumbersAreRefused) {
  LogCapture log;
  source->set_volume(2.0f);
  EXPECT_EQ(source->volume(), 1.0f);
  source->set_volume(-1.0f);
  EXPECT_EQ(source->volume(), 0.0f);
  source->set_volume(std::numeric_limits<float>::quiet_NaN());
  // Both refused setters keep the previous value: the volume stays at the 0 clamped above, the
  // pitch at its initial 1. Each logs one error, while clamping logs none, hence the count of two.
  source->set_pitch(std::numeric_limits<float>::infinity());
  EXPECT_EQ(source->volume(), 0.0f);
  EXPECT_EQ(source->pitch(), 1.0f);
  EXPECT_EQ(log.Count(LogType::Error), 2u);
  source->PlayOneShot(nullptr);
  EXPECT_EQ(log.Count(LogType::Warning), 1u);
  EXPECT_FALSE(source->isPlaying());
}

TEST_F(AudioTest, DisablingStopsTheSource) {
  source->set_clip(clip);
  source->loop = true;
  source->Play();
  // The loop flag rules out a clip that merely ran to its end.
  source->set_enabled(false);
  EXPECT_FALSE(source->isPlaying());
  // Enabled again with playOnAwake and a clip: it plays from the start.
  source->set_enabled(true);
  EXPECT_TRUE(source->isPlaying());
  EXPECT_EQ(source->time(), 0.0f);
}

}  // namespace
}  // namespace engine
