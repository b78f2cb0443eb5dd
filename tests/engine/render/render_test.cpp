/*
 * Checks the parts of rendering that need no pixels: material copies, the states of particle
 * systems, camera projection, bounds, visibility and trails. Tests build objects in a world set up
 * by the engine fixture and move time on by stepping the frame driver, since particles, trails and
 * visibility are brought up to date by frames. Bad values are expected to leave the old state in
 * place and log an error, which a LogCapture counts.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderer.h"
#include "tests/support/engine_world.h"

namespace engine {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Compares by component with a tolerance of 1e-4, because rotations and projections do not come
// out exact in floats.
void ExpectNear(const Vector3& a, const Vector3& b, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

class RenderTest : public testsupport::EngineTest {
protected:
  // Runs n whole frames of dt seconds, so Frames(6) moves time on by 0.6 s.
  static void Frames(int n, float dt = 0.1f) {
    for (int i = 0; i < n; ++i) FrameDriver::Step(dt);
  }
};

TEST_F(RenderTest, MaterialOfARendererIsItsOwnCopyOfTheSharedOne) {
  auto shared = std::make_shared<Material>("Body", "Custom/Character");
  shared->SetFloat("_Alpha", 1.0f);
  auto* a = GameObject::Create("A")->AddComponent<MeshRenderer>();
  auto* b = GameObject::Create("B")->AddComponent<SkinnedMeshRenderer>();
  a->set_sharedMaterial(shared);
  b->set_sharedMaterial(shared);

  // The first call to material() clones the shared material and puts the clone in this renderer's
  // place for it. Changes made through it therefore reach neither the original nor the other
  // renderer.
  Material* own = a->material();
  ASSERT_NE(own, shared.get());
  EXPECT_EQ(own->name(), "Body (Instance)");
  EXPECT_EQ(own->shader(), "Custom/Character");
  own->SetFloat("_Alpha", 0.25f);
  EXPECT_FLOAT_EQ(own->GetFloat("_Alpha"), 0.25f);
  EXPECT_FLOAT_EQ(shared->GetFloat("_Alpha"), 1.0f);
  EXPECT_FLOAT_EQ(b->sharedMaterial()->GetFloat("_Alpha"), 1.0f);
  EXPECT_EQ(a->material(), own);        // the same copy on later accesses
  EXPECT_EQ(a->sharedMaterial(), own);  // and in the shared one's place
  EXPECT_NE(b->material(), own);

  struct Prop {
    const char* name;
    bool has;
  };
  own->SetColor("_Color", Vector4(1.0f));
  own->SetTexture("_MainTex", "hero");
  for (const Prop& p : {Prop{"_Alpha", true}, Prop{"_Color", true}, Prop{"_MainTex", true}, Prop{"_Fresnel", false}})
    EXPECT_EQ(own->HasProperty(p.name), p.has) << p.name;
  // A property that was never set reads as 0 or as an empty string; HasProperty is the way to tell
  // it from one set to that value.
  EXPECT_FLOAT_EQ(own->GetFloat("_Fresnel"), 0.0f);
  EXPECT_EQ(own->GetTexture("_Nope"), "");

  auto* bare = GameObject::Create("Bare")->AddComponent<MeshRenderer>();
  // With no material assigned, material() makes one and keeps it, so the value written next is
  // still there when read through sharedMaterial().
  ASSERT_TRUE(bare->material());
  bare->material()->SetFloat("_Alpha", 0.5f);
  EXPECT_FLOAT_EQ(bare->sharedMaterial()->GetFloat("_Alpha"), 0.5f);
}

TEST_F(RenderTest, ParticleSystemsPlayStopPauseAndRunOut) {
  auto* go = GameObject::Create("Fx");
  auto* ps = go->AddComponent<ParticleSystem>();  // loops, plays on awake
  EXPECT_TRUE(ps->isPlaying());
  // The system started by itself when it was added, so it is stopped and emptied before its
  // settings change; otherwise old particles would count in the timings below.
  ps->Stop();
  ps->Clear();
  ps->loop = false;
  ps->duration = 1.0f;
  ps->startLifetime = 0.5f;

  struct Step {
    float after;  // seconds since Play
    bool playing, emitting, stopped;
  };
  // Emission ends at 1.0 s and the last particles live 0.5 s more. So at 1.25 s the system still
  // plays without emitting, and at 1.65 s, past 1.5, it has stopped.
  const Step once[] = {{0.5f, true, true, false}, {1.25f, true, false, false}, {1.65f, false, false, true}};
  ps->Play();
  float t = 0.0f;
  for (const Step& s : once) {
    // The small margin keeps the rounding error of adding 0.05 many times from causing one step
    // too many.
    while (t + 1e-4f < s.after) {
      Frames(1, 0.05f);
      t += 0.05f;
    }
    EXPECT_EQ(ps->isPlaying(), s.playing) << s.after;
    EXPECT_EQ(ps->isEmitting(), s.emitting) << s.after;
    EXPECT_EQ(ps->isStopped(), s.stopped) << s.after;
  }

  // Looping: plays on past its duration; Stop ends the emission at once, the particles live on.
  ps->loop = true;
  ps->Play();
  Frames(30);
  EXPECT_TRUE(ps->isPlaying());
  ps->Stop();
  EXPECT_FALSE(ps->isPlaying());
  EXPECT_FALSE(ps->isStopped());
  EXPECT_TRUE(ps->IsAlive());
  // 0.6 s is longer than the lifetime of 0.5 s, so the last particles are gone and the state
  // changes to stopped without another call.
  Frames(6);
  EXPECT_TRUE(ps->isStopped());

  // Pause holds the time; Play resumes without starting over.
  ps->Play();
  Frames(3);
  const float at = ps->time();
  ps->Pause();
  EXPECT_TRUE(ps->isPaused());
  EXPECT_FALSE(ps->isPlaying());
  Frames(5);
  EXPECT_FLOAT_EQ(ps->time(), at);
  ps->Play();
  EXPECT_TRUE(ps->isPlaying());
  EXPECT_FLOAT_EQ(ps->time(), at);

  // Clear drops what a stopping system still shows.
  ps->Stop();
  ps->Clear();
  EXPECT_TRUE(ps->isStopped());
}

TEST_F(RenderTest, ParticleSystemsReachTheirChildrenUnlessToldNot) {
  auto* parent = GameObject::Create("Fx");
  auto* child = GameObject::Create("Sparks");
  child->transform()->SetParent(parent->transform());
  auto* p = parent->AddComponent<ParticleSystem>();
  auto* c = child->AddComponent<ParticleSystem>();
  // Calls reach the children by default or with true. Passing false limits them to this system,
  // which the lines below use to bring parent and child into different states.
  p->Stop(true, ParticleSystemStopBehavior::StopEmittingAndClear);
  EXPECT_TRUE(p->isStopped() && c->isStopped());
  p->Play(false);
  EXPECT_FALSE(c->isPlaying());
  p->Play();
  EXPECT_TRUE(c->isPlaying());
  p->Pause();
  EXPECT_TRUE(c->isPaused());
  p->Stop(false, ParticleSystemStopBehavior::StopEmittingAndClear);
  EXPECT_TRUE(p->isStopped());
  EXPECT_TRUE(c->isPaused());
  // The parent is empty, so the answer with children rests on the paused child alone.
  EXPECT_TRUE(p->IsAlive(true));
  EXPECT_FALSE(p->IsAlive(false));
  // Deactivation stops and clears; activation plays again (playOnAwake).
  parent->SetActive(false);
  EXPECT_TRUE(c->isStopped());
  parent->SetActive(true);
  EXPECT_TRUE(p->isPlaying() && c->isPlaying());

  LogCapture log;
  p->Stop(true, ParticleSystemStopBehavior::StopEmittingAndClear);
  // The field takes any value; it is Play that checks the duration, logs one error and refuses to
  // start.
  p->duration = -1.0f;
  p->Play(false);
  EXPECT_FALSE(p->isPlaying());
  EXPECT_EQ(log.Count(LogType::Error), 1u);
}

TEST_F(RenderTest, CameraProjectsKnownPointsToViewportAndScreen) {
  Screen::SetResolution(1000, 500);  // aspect 2
  auto* go = GameObject::Create("Camera");
  go->set_tag("MainCamera");
  auto* cam = go->AddComponent<Camera>();
  cam->set_fieldOfView(90.0f);  // tan(45°) = 1
  ASSERT_EQ(Camera::main(), cam);
  EXPECT_FLOAT_EQ(cam->aspect(), 2.0f);

  struct Case {
    Vector3 cameraAt, cameraEuler, world, viewport;
  };
  // At depth 10 the view reaches 10 up and, with aspect 2, 20 to the side. So x = 10 gives 0.5 +
  // 10 / 40 = 0.75 and y = -5 gives 0.5 - 5 / 20 = 0.25. At depth -10 the division changes sign:
  // 0.5 - 10 / 40 = 0.25.
  const Case cases[] = {
      {Vector3(0.0f), Vector3(0.0f), Vector3(0, 0, 10), Vector3(0.5f, 0.5f, 10)},
      {Vector3(0.0f), Vector3(0.0f), Vector3(10, 0, 10), Vector3(0.75f, 0.5f, 10)},
      {Vector3(0.0f), Vector3(0.0f), Vector3(0, 10, 10), Vector3(0.5f, 1.0f, 10)},
      {Vector3(0.0f), Vector3(0.0f), Vector3(-20, -5, 10), Vector3(0.0f, 0.25f, 10)},
      {Vector3(0, 0, -10), Vector3(0.0f), Vector3(0, 0, 0), Vector3(0.5f, 0.5f, 10)},
      // Turned right: forward is +x, right is -z.
      {Vector3(0.0f), Vector3(0, 90, 0), Vector3(10, 0, 0), Vector3(0.5f, 0.5f, 10)},
      {Vector3(0.0f), Vector3(0, 90, 0), Vector3(10, 0, -10), Vector3(0.75f, 0.5f, 10)},
      // Behind the camera: negative depth, mirrored.
      {Vector3(0.0f), Vector3(0.0f), Vector3(10, 0, -10), Vector3(0.25f, 0.5f, -10)},
  };
  for (const Case& c : cases) {
    go->transform()->set_position(c.cameraAt);
    go->transform()->set_eulerAngles(c.cameraEuler);
    const std::string what = "point " + std::to_string(c.world.x) + "," + std::to_string(c.world.z);
    ExpectNear(cam->WorldToViewportPoint(c.world), c.viewport, what);
    ExpectNear(cam->WorldToScreenPoint(c.world), Vector3(c.viewport.x * 1000, c.viewport.y * 500, c.viewport.z), what);
    // The way back is checked for points in front of the camera only.
    if (c.viewport.z > 0) ExpectNear(cam->ViewportToWorldPoint(c.viewport), c.world, what + " back");
  }
  ExpectNear(cam->ScreenToWorldPoint(Vector3(500, 250, 4)), go->transform()->position() + go->transform()->forward() * 4.0f, "screen centre");
}

TEST_F(RenderTest, MainCameraIsTheFirstEnabledTaggedOne) {
  auto* plain = GameObject::Create("Plain")->AddComponent<Camera>();
  // The camera exists and is enabled, but without the tag it does not count as main.
  EXPECT_EQ(Camera::main(), nullptr);
  auto* first = GameObject::Create("First");
  first->set_tag("MainCamera");
  auto* a = first->AddComponent<Camera>();
  auto* second = GameObject::Create("Second");
  second->set_tag("MainCamera");
  auto* b = second->AddComponent<Camera>();
  EXPECT_EQ(Camera::main(), a);
  a->set_enabled(false);
  EXPECT_EQ(Camera::main(), b);
  second->SetActive(false);
  EXPECT_EQ(Camera::main(), nullptr);
  a->set_enabled(true);
  EXPECT_EQ(Camera::main(), a);
  // The untagged camera and the first one are listed; the second is missing because its object is
  // inactive.
  EXPECT_EQ(Camera::allCameras().size(), 2u);
  (void)plain;
}

TEST_F(RenderTest, BadCameraAndScreenValuesAreRefused) {
  auto* cam = GameObject::Create("Cam")->AddComponent<Camera>();
  LogCapture log;
  cam->set_fieldOfView(0.0f);
  cam->set_fieldOfView(kNaN);
  cam->set_fieldOfView(200.0f);
  cam->SetClipPlanes(-1.0f, 10.0f);
  cam->SetClipPlanes(5.0f, 2.0f);
  cam->set_aspect(-1.0f);
  Screen::SetResolution(0, 100);
  Screen::SetResolution(100, -5);
  // Three fields of view, two pairs of clip planes, one aspect and two resolutions make eight
  // refusals, and the values read next are still the defaults.
  EXPECT_EQ(log.Count(LogType::Error), 8u);
  EXPECT_FLOAT_EQ(cam->fieldOfView(), 60.0f);
  EXPECT_FLOAT_EQ(cam->nearClipPlane(), 0.3f);
  EXPECT_EQ(Screen::width(), 1920);
  log.Clear();
  // Input that is not a number gives a zero vector and one error, so NaN does not spread into the
  // caller's results.
  EXPECT_EQ(cam->WorldToViewportPoint(Vector3(kNaN, 0, 1)), Vector3(0.0f));
  EXPECT_EQ(cam->ViewportToWorldPoint(Vector3(0, kNaN, 1)), Vector3(0.0f));
  EXPECT_EQ(log.Count(LogType::Error), 2u);
  // A point in the camera's own plane gives finite numbers.
  const Vector3 v = cam->WorldToViewportPoint(Vector3(1, 0, 0));
  EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
}

TEST_F(RenderTest, BoundsFollowTheTransformAndVisibilityTheMainCamera) {
  auto* go = GameObject::Create("Body");
  auto* r = go->AddComponent<SkinnedMeshRenderer>();
  r->localBounds = {Vector3(0, 1, 0), Vector3(1, 2, 3)};
  go->transform()->set_position(Vector3(1, 2, 3));
  go->transform()->set_localScale(Vector3(2.0f));
  go->transform()->set_eulerAngles(Vector3(0, 90, 0));
  // The local centre (0, 1, 0) doubles to (0, 2, 0), is not moved by the turn about y, and ends at
  // (1, 4, 3). The extents double to (2, 4, 6), and the quarter turn swaps x and z to (6, 4, 2).
  ExpectNear(r->bounds().center, Vector3(1, 4, 3), "centre");
  ExpectNear(r->bounds().extents, Vector3(6, 4, 2), "extents");

  auto* camObject = GameObject::Create("Camera");
  camObject->set_tag("MainCamera");
  camObject->AddComponent<Camera>();
  camObject->transform()->set_position(Vector3(1, 2, -20));
  // Visibility is worked out during a frame, so a step is needed after each change before
  // isVisible is read.
  Frames(1);
  EXPECT_TRUE(r->isVisible());
  camObject->transform()->set_eulerAngles(Vector3(0, 180, 0));  // looking away
  Frames(1);
  EXPECT_FALSE(r->isVisible());
  // The camera looks at the old place again, so the next result depends on the sideways move
  // alone.
  camObject->transform()->set_eulerAngles(Vector3(0.0f));
  go->transform()->set_position(Vector3(500, 2, 3));  // far to the side
  Frames(1);
  EXPECT_FALSE(r->isVisible());
}

TEST_F(RenderTest, TrailsRecordMovementAgeAndClear) {
  auto* go = GameObject::Create("Trail");
  auto* trail = go->AddComponent<TrailRenderer>();
  // The value lies between two steps of 0.1 s, so no point reaches its age limit exactly on a
  // frame, where rounding would decide.
  trail->time = 0.35f;
  for (int i = 0; i < 3; ++i) {
    go->transform()->set_position(Vector3(static_cast<float>(i), 0, 0));
    Frames(1);
  }
  EXPECT_EQ(trail->positionCount(), 3);
  // Points are kept oldest first, so index 2 is the latest of the three.
  EXPECT_EQ(trail->GetPosition(2), Vector3(2, 0, 0));
  Frames(1);  // standing still: no new point, the oldest is 0.3 s old
  EXPECT_EQ(trail->positionCount(), 3);
  Frames(1);
  // The first point is now 0.4 s old and dropped; the second, at 0.3 s, stays.
  EXPECT_EQ(trail->positionCount(), 2);
  trail->Clear();
  EXPECT_EQ(trail->positionCount(), 0);
}

}  // namespace
}  // namespace engine
