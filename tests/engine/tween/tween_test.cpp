// Tweens advanced by the tween stage: moves, rotations beyond 360 degrees, loops, delays,
// sequences, material values, setters, and targets destroyed mid-tween.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/render/material.h"
#include "engine/tween/tween.h"
#include "tests/support/engine_world.h"

namespace {

using engine::Tweens;
using engine::Vector3;

class TweenTest : public testsupport::EngineTest {};

void Frames(int n, float dt = 0.1f) {
  for (int i = 0; i < n; ++i) engine::FrameDriver::Step(dt);
}

// Goes through the ease numbers 0 to 20: whatever the curve does in between, it has to begin at 0
// and end at 1, or a tween would jump at its start or miss its target.
TEST_F(TweenTest, EasesByNumberStartAndEndOnTheirEnds) {
  for (int ease = 0; ease <= 20; ++ease) {
    EXPECT_NEAR(engine::EvaluateEase(ease, 0.0f), 0.0f, 1e-6f) << ease;
    EXPECT_NEAR(engine::EvaluateEase(ease, 1.0f), 1.0f, 1e-5f) << ease;
  }
  EXPECT_FLOAT_EQ(engine::EvaluateEase(1, 0.25f), 0.25f);
  // OutQuad at one half: 1 - (1 - 0.5)^2 = 0.75.
  EXPECT_FLOAT_EQ(engine::EvaluateEase(0, 0.5f), 0.75f);  // the default, OutQuad
}

TEST_F(TweenTest, MovesRotatesBeyond360AndLoops) {
  auto* a = engine::GameObject::Create("A");
  // Ease 1 is linear, so the position after each frame can be worked out directly from the time.
  Tweens::Move(a->transform(), Vector3(10, 0, 0), 1.0f)->SetEase(1);
  auto* b = engine::GameObject::Create("B");
  Tweens::LocalRotate(b->transform(), Vector3(0, 720, 0), 1.0f, engine::RotateMode::Beyond360)->SetEase(1);
  std::vector<float> seen;
  auto loop = Tweens::To(0, 1, 0.5f, [&](float v) { seen.push_back(v); });
  // Two runs of 0.5 s, the second backwards, so the whole loop takes as long as the other two
  // tweens.
  loop->SetEase(1).SetLoops(2, engine::LoopType::Yoyo);
  Frames(5);
  EXPECT_NEAR(a->transform()->position().x, 5.0f, 1e-4f);
  // Half of 720 degrees is a full turn: facing forward again, having turned through the back.
  EXPECT_NEAR(b->transform()->forward().z, 1.0f, 1e-4f);
  Frames(2);
  // At 0.7 s the turn is 0.7 * 720 = 504 degrees, which reads as 504 - 360 = 144.
  EXPECT_NEAR(b->transform()->localEulerAngles().y, 144.0f, 1e-2f);  // 504 degrees
  Frames(3);
  EXPECT_NEAR(a->transform()->position().x, 10.0f, 1e-4f);
  // The fifth value falls at 0.5 s, the turning point between the two runs.
  EXPECT_NEAR(seen[4], 1.0f, 1e-5f);
  EXPECT_NEAR(seen.back(), 0.0f, 1e-5f) << "the yoyo comes back";
  // Finished tweens leave the list by themselves.
  EXPECT_EQ(Tweens::Count(), 0);
}

TEST_F(TweenTest, DelaysCallbacksAndKills) {
  int done = 0;
  // A value the tween cannot produce, so it shows whether the setter was called at all.
  float v = -1;
  Tweens::To(0, 1, 0.2f, [&](float x) { v = x; })->SetDelay(0.3f).OnComplete([&] { ++done; });
  Frames(2);
  EXPECT_EQ(v, -1) << "still waiting";
  // 0.6 s in all, past the 0.3 s delay plus the 0.2 s run.
  Frames(4);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(done, 1);
  auto killed = Tweens::To(0, 1, 1.0f, [&](float x) { v = x; });
  killed->OnComplete([&] { ++done; });
  // Kill(false) ends the tween where it is and skips OnComplete. Kill(true) below jumps to the end
  // value and does call it, so done goes from 1 to 2 and v becomes 5.
  killed->Kill(false);
  auto completed = Tweens::To(0, 5, 1.0f, [&](float x) { v = x; });
  completed->OnComplete([&] { ++done; });
  completed->Kill(true);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(done, 2);
}

TEST_F(TweenTest, SequencesAppendInsertPauseAndComplete) {
  std::vector<std::string> log;
  auto* a = engine::GameObject::Create("A");
  auto seq = Tweens::NewSequence();
  // The setters return a reference to the tween, while Append takes shared ownership;
  // shared_from_this turns the end of the chain back into a pointer that can be handed over.
  seq->Append(Tweens::Move(a->transform(), Vector3(1, 0, 0), 0.5f)->SetEase(1).OnComplete([&] { log.push_back("first"); }).shared_from_this())
      .AppendInterval(0.2f)
      .Append(Tweens::Move(a->transform(), Vector3(1, 2, 0), 0.3f)->SetEase(1).shared_from_this())
      .Insert(0.0f, Tweens::To(0, 1, 0.1f, [&](float) {}));
  seq->OnComplete([&] { log.push_back("sequence"); });
  // 0.5 + 0.2 + 0.3 = 1.0. The inserted tween runs from 0 to 0.1, beside the first move, and adds
  // nothing.
  EXPECT_FLOAT_EQ(seq->duration(), 1.0f);
  Frames(5);
  EXPECT_NEAR(a->transform()->position().x, 1.0f, 1e-4f);
  seq->Pause();
  // Unpaused, this half second would have carried the second move to its end, so y at 0 shows that
  // the sequence's time was held.
  Frames(5);
  EXPECT_FALSE(seq->IsPlaying());
  EXPECT_NEAR(a->transform()->position().y, 0.0f, 1e-4f);
  seq->Play();
  // 0.5 s before the pause and 0.6 s now pass the full second, and the inner callback has come
  // before that of the sequence.
  Frames(6);
  EXPECT_NEAR(a->transform()->position().y, 2.0f, 1e-4f);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "sequence"}));
}

TEST_F(TweenTest, ATargetDestroyedMidTweenEndsItHarmlessly) {
  auto* a = engine::GameObject::Create("A");
  int done = 0;
  auto move = Tweens::Move(a->transform(), Vector3(10, 0, 0), 1.0f);
  move->OnComplete([&] { ++done; });
  auto shake = Tweens::ShakePosition(a->transform(), 1.0f, Vector3(1, 1, 1));
  auto material = std::make_shared<engine::Material>();
  // The tween is given a raw pointer, so it has to notice by itself that the material is gone
  // after the reset below.
  auto colour = Tweens::Color(material.get(), "_MainColor", engine::Vector4(1, 0, 0, 1), 0.2f);
  Frames(1);
  engine::DestroyImmediate(a);
  material.reset();
  Frames(3);
  EXPECT_FALSE(move->IsActive());
  EXPECT_FALSE(shake->IsActive());
  EXPECT_FALSE(colour->IsActive());
  // Losing the target is an end but not a completion, so OnComplete stays silent.
  EXPECT_EQ(done, 0);
  EXPECT_EQ(Tweens::Count(), 0);
}

TEST_F(TweenTest, MaterialValuesAndAShakeThatReturnsHome) {
  auto material = std::make_shared<engine::Material>();
  // Gives the alpha tween a known start: from 1 to 0 in 0.2 s, one frame leaves 0.5.
  material->SetFloat("_Alpha", 1);
  Tweens::Color(material.get(), "_MainColor", engine::Vector4(1, 0.5f, 0, 1), 0.2f)->SetEase(1);
  Tweens::Float(material.get(), "_Alpha", 0, 0.2f)->SetEase(1);
  auto* a = engine::GameObject::Create("A");
  a->transform()->set_position(Vector3(3, 0, 0));
  Tweens::ShakePosition(a->transform(), 0.5f, Vector3(1, 1, 1));
  Frames(1);
  EXPECT_NEAR(material->GetFloat("_Alpha"), 0.5f, 1e-5f);
  EXPECT_NE(a->transform()->position(), Vector3(3, 0, 0));
  Frames(5);
  EXPECT_NEAR(material->GetColor("_MainColor").y, 0.5f, 1e-5f);
  // The 0.5 s shake is over after six frames, and the object is back where it stood.
  EXPECT_EQ(a->transform()->position(), Vector3(3, 0, 0));
}

TEST_F(TweenTest, KillByTargetAndKillCallbacksForEveryEnd) {
  auto* a = engine::GameObject::Create("A");
  auto* b = engine::GameObject::Create("B");
  std::vector<std::string> ends;
  // Makes a callback that appends its label; it holds the list by reference, so the list must
  // outlive the tweens.
  auto note = [&ends](const char* what) { return [&ends, what] { ends.push_back(what); }; };
  Tweens::Move(a->transform(), Vector3(10, 0, 0), 1.0f)->OnKill(note("a move"));
  Tweens::ShakePosition(a->transform(), 1.0f, Vector3(1, 1, 1))->OnKill(note("a shake"));
  // A tween that runs to its end calls both, OnComplete ahead of OnKill.
  Tweens::Move(b->transform(), Vector3(0, 10, 0), 0.2f)->OnComplete(note("b complete")).OnKill(note("b end"));
  auto* c = engine::GameObject::Create("C");
  Tweens::Move(c->transform(), Vector3(0, 0, 10), 1.0f)->OnKill(note("c gone"));
  Frames(1);

  // Ends both tweens on this transform and returns their number; a second call finds none left,
  // and a null target matches nothing.
  EXPECT_EQ(Tweens::Kill(a->transform()), 2);
  EXPECT_EQ(Tweens::Kill(a->transform()), 0);
  EXPECT_EQ(Tweens::Kill(nullptr), 0);
  engine::DestroyImmediate(c);
  Frames(2);
  // The "c gone" entry comes after those of b, which finish during the frames. So the tween of a
  // destroyed target reports its end when it is next advanced, not at the moment of destruction.
  EXPECT_EQ(ends, (std::vector<std::string>{"a move", "a shake", "b complete", "b end", "c gone"}));
  EXPECT_EQ(Tweens::Count(), 0);
}

}  // namespace
