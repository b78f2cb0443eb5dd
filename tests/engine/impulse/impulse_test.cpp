// Camera impulses: sources emit, listeners are moved by the decaying sum during the render part
// of the frame and are back at rest outside it.

#include "engine/impulse/impulse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "tests/support/engine_world.h"

namespace engine {
namespace {

// As long as the sustain of Push and a fifth of its decay, so the frames fall on round values of
// u.
constexpr float kDt = 0.1f;

// A push without swing: full over the sustain, then (1 - u)² over the decay.
ImpulseShape Push() {
  ImpulseShape s;
  // With no frequency the cosine stays at 1 and the sign of the offset never flips.
  s.frequency = 0.0f;
  s.attackTime = 0.0f;
  s.sustainTime = 0.1f;
  s.decayTime = 0.5f;
  return s;
}

// Places an eye with a listener under a rig and a source on a separate object, then samples the
// eye from a stage in the render part of the frame. The members are public because the case
// lambdas reach them from outside the class.
class ImpulseTest : public testsupport::EngineTest {
public:
  void SetUp() override {
    EngineTest::SetUp();
    rig = GameObject::Create("Rig");
    rig->transform()->set_position(Vector3(0, 1, -10));
    eye = GameObject::Create("Eye");
    // The local position is set below, so the eye rests at (0, 1, -10) + (0, 2, 0) = (0, 3, -10)
    // in the world.
    eye->transform()->SetParent(rig->transform(), false);
    eye->transform()->set_localPosition(Vector3(0, 2, 0));
    // One test destroys the eye in mid-frame. The stage asks this handle, because the raw pointer
    // would dangle.
    eyeHandle = Handle<GameObject>::From(eye);
    listener = eye->AddComponent<ImpulseListener>();
    source = GameObject::Create("Blast")->AddComponent<ImpulseSource>();
    source->shape = Push();
    probe_ = FrameDriver::AddStage(FrameStage::Render, [this] {
      if (GameObject* e = eyeHandle.get()) seen.push_back(e->transform()->position());
      if (onRender) onRender();
    });
  }
  void TearDown() override {
    // The stage captures this, so it must be gone before the fixture is.
    FrameDriver::RemoveStage(probe_);
    EngineTest::TearDown();
  }
  // The eye's world position as rendered in each of n frames.
  std::vector<Vector3> Render(int n) {
    // Each call returns only its own frames.
    seen.clear();
    for (int i = 0; i < n; ++i) FrameDriver::Step(kDt);
    return seen;
  }

  GameObject* rig = nullptr;
  GameObject* eye = nullptr;
  Handle<GameObject> eyeHandle;
  ImpulseListener* listener = nullptr;
  ImpulseSource* source = nullptr;
  std::vector<Vector3> seen;
  // Runs after the sample is taken, letting a test interfere while the offset is applied.
  std::function<void()> onRender;

private:
  std::uint64_t probe_ = 0;
};

void ExpectNear(const Vector3& a, const Vector3& b, const char* what, int frame) {
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what << " frame " << frame;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what << " frame " << frame;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what << " frame " << frame;
}

TEST_F(ImpulseTest, OffsetDecaysToRestAndThePoseIsBackAfterEveryFrame) {
  source->GenerateImpulse(Vector3(0, -2, 0));
  EXPECT_EQ(source->generatedCount(), 1);
  EXPECT_EQ(ImpulseManager::ActiveCount(), 1);

  const Vector3 rest(0, 3, -10);
  // t = 0.1 .. 0.7 after the first advance: 1, then (1 - u)² for u = 0.2, 0.4, 0.6, 0.8, then gone.
  const float envelope[] = {1.0f, 0.64f, 0.36f, 0.16f, 0.04f, 0.0f, 0.0f};
  const std::vector<Vector3> rendered = Render(7);
  ASSERT_EQ(rendered.size(), 7u);
  // The second frame is at t = 0.2, where u = (0.2 - 0.1) / 0.5 = 0.2 and the envelope is 0.8² =
  // 0.64, so y is 3 - 1.28 = 1.72.
  for (int i = 0; i < 7; ++i) ExpectNear(rendered[static_cast<std::size_t>(i)], rest + Vector3(0, -2 * envelope[i], 0), "rendered", i);

  // Outside the render part the eye is where it was put.
  EXPECT_EQ(eye->transform()->localPosition(), Vector3(0, 2, 0));
  EXPECT_EQ(listener->offset(), vec3::zero);
  // The impulse lasts 0.1 + 0.5 = 0.6 s, so after seven frames the manager has dropped it.
  EXPECT_EQ(ImpulseManager::ActiveCount(), 0);
}

TEST_F(ImpulseTest, WhatEachListenerHears) {
  struct Case {
    const char* name;
    std::function<void(ImpulseTest&)> act;
    float expectedY;  // offset of the first rendered frame
  };
  const Case cases[] = {
      {"default velocity", [](ImpulseTest& t) { t.source->GenerateImpulse(); }, -1.0f},
      {"force scales the default", [](ImpulseTest& t) { t.source->GenerateImpulse(3.0f); }, -3.0f},
      {"two impulses add up",
       [](ImpulseTest& t) {
         t.source->GenerateImpulse(Vector3(0, 1, 0));
         t.source->GenerateImpulse(Vector3(0, 0.5f, 0));
       },
       1.5f},
      {"listener gain",
       [](ImpulseTest& t) {
         // Half of 4 is the expected 2: gain scales what this listener receives.
         t.listener->gain = 0.5f;
         t.source->GenerateImpulse(Vector3(0, 4, 0));
       },
       2.0f},
      {"disabled listener stays",
       [](ImpulseTest& t) {
         t.listener->set_enabled(false);
         t.source->GenerateImpulse(Vector3(0, 4, 0));
       },
       0.0f},
      {"disabled source emits nothing",
       [](ImpulseTest& t) {
         t.source->set_enabled(false);
         t.source->GenerateImpulse(Vector3(0, 4, 0));
       },
       0.0f},
      {"shape without duration emits nothing",
       [](ImpulseTest& t) {
         // The attack is already 0 in Push. With no sustain and a NaN decay no usable duration is
         // left, and the NaN must not reach the pose.
         t.source->shape.sustainTime = 0;
         t.source->shape.decayTime = std::numeric_limits<float>::quiet_NaN();
         t.source->GenerateImpulse(Vector3(0, 4, 0));
       },
       0.0f},
  };
  for (const Case& c : cases) {
    // Cases change gain, shape and enabled state, so each needs a new world. The test framework
    // has already called SetUp, hence TearDown comes first to keep the pairs balanced.
    TearDown();
    SetUp();
    c.act(*this);
    const std::vector<Vector3> rendered = Render(1);
    ASSERT_EQ(rendered.size(), 1u) << c.name;
    // The eye rests at y = 3; a case states only its offset from there.
    EXPECT_NEAR(rendered[0].y, 3.0f + c.expectedY, 1e-4f) << c.name;
    EXPECT_EQ(eye->transform()->localPosition(), Vector3(0, 2, 0)) << c.name;
  }
}

TEST_F(ImpulseTest, SwingCrossesRestAndTheEnvelopeRisesOverTheAttack) {
  ImpulseShape s;
  s.frequency = 1.25f;  // a quarter swing every 0.2 s
  s.attackTime = 0.2f;
  s.sustainTime = 0.4f;
  s.decayTime = 0.2f;
  EXPECT_FLOAT_EQ(s.Duration(), 0.8f);
  // Halfway through the attack the envelope is 0.5, and 1.25 * 0.1 is an eighth of a turn, about
  // 0.354 in all.
  EXPECT_NEAR(s.Signal(0.1f), 0.5f * std::cos(6.2831853f * 0.125f), 1e-5f);
  EXPECT_NEAR(s.Signal(0.2f), 0.0f, 1e-5f);   // cos(π/2)
  EXPECT_NEAR(s.Signal(0.4f), -1.0f, 1e-5f);  // cos(π), full envelope
  // The end itself is already outside the signal, as is any time before 0.
  EXPECT_EQ(s.Signal(0.8f), 0.0f);
  EXPECT_EQ(s.Signal(-0.1f), 0.0f);
}

TEST_F(ImpulseTest, APoseSetDuringTheRenderPartIsKept) {
  source->GenerateImpulse(Vector3(0, 1, 0));
  // Written while the eye is displaced. Restoring the rest pose after rendering must not overwrite
  // it.
  onRender = [this] { eye->transform()->set_localPosition(Vector3(5, 5, 5)); };
  Render(1);
  EXPECT_EQ(eye->transform()->localPosition(), Vector3(5, 5, 5));
}

TEST_F(ImpulseTest, BadVelocityIsRefusedAndADestroyedListenerIsSkipped) {
  LogCapture log;
  source->GenerateImpulse(Vector3(std::numeric_limits<float>::infinity(), 0, 0));
  EXPECT_TRUE(log.Has(LogType::Error, "ImpulseSource.GenerateImpulse: a velocity or position that is not finite: ignored"));
  EXPECT_EQ(source->generatedCount(), 0);
  EXPECT_EQ(ImpulseManager::ActiveCount(), 0);

  source->GenerateImpulse(Vector3(0, 1, 0));
  // Destroys the listener's object while its offset is applied; in the second frame the handle is
  // empty and nothing happens.
  onRender = [this] {
    if (GameObject* e = eyeHandle.get()) DestroyImmediate(e);
  };
  // Two frames: one in which the listener dies and one that has to run without it.
  Render(2);
  EXPECT_EQ(log.Count(LogType::Exception), 0u);
}

}  // namespace
}  // namespace engine
