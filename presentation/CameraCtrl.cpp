/*
 * Drives the camera rig: it follows a combatant's node, eases the shadow projector back to its
 * rest pose, switches shadows and plays the background music. Awake finds or makes the parts that
 * the other methods reach through handles. BindTarget puts the follow step into mLateTimer, which
 * LateUpdate runs, while Update steps mTimer and the projector. The follow step reads rect and
 * camera_speed anew each time, so changes to them act on a follow already under way.
 */
#include "presentation/CameraCtrl.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "battle/FightManager.h"
#include "combatants/FightMember.h"
#include "engine/audio/audio.h"
#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/impulse/impulse.h"
#include "engine/render/camera.h"
#include "host/KVResource.h"
#include "host/SceneObjectHelper.h"
#include "presentation/PostProcessing.h"

namespace {

constexpr int kFollowTimer = 0;
// Serves the boss follow twice: as the share of the way in z from the start point to the target,
// and as a brake on the position step.
constexpr float kBossRatio = 0.6f;
constexpr float kProjectorRestDistance = 0.1f;

}  // namespace

CameraCtrl::CameraCtrl() { messages_ = kUpdate | kLateUpdate; }

void CameraCtrl::Awake() {
  // Without a main camera the rig's own child camera is taken. Both can be missing, so the code
  // below and the shadow switches test for null.
  engine::Camera* main = engine::Camera::main();
  if (main == nullptr) main = GetComponentInChildren<engine::Camera>(true);
  cam = engine::Handle<engine::Camera>::From(main);

  engine::GameObject* eye = main != nullptr ? main->gameObject() : nullptr;
  // An audio source already under the camera is reused; one is added only when none is found.
  engine::AudioSource* source = eye != nullptr ? eye->GetComponentInChildren<engine::AudioSource>() : nullptr;
  if (source == nullptr) {
    // The rig's child "Camera"; a rig built without one puts the source on the camera itself,
    // or on the rig.
    engine::Transform* child = transform()->Find("Camera");
    engine::GameObject* holder = child != nullptr ? child->gameObject() : (eye != nullptr ? eye : gameObject());
    source = holder->AddComponent<engine::AudioSource>();
  }
  backgroundAudioSource = engine::Handle<engine::AudioSource>::From(source);

  // The camera hears camera impulses.
  if (eye != nullptr && eye->GetComponent<engine::ImpulseListener>() == nullptr)
    eye->AddComponent<engine::ImpulseListener>();

  // Dynamic resolution and post-processing on the pipeline (once, whatever rigs come and go).
  PostProcessing::InstallFeatures(PostProcessing::kShader);
}

void CameraCtrl::Update() {
  mTimer.Update();
  if (isProjectorFollow) ProjectorReturn();
}

void CameraCtrl::LateUpdate() { mLateTimer.Update(); }

// Starts following the named node of a combatant's model. An unknown combatant throws before the
// timer is touched, so the follow in progress stays as it was. The callback holds a handle and
// does nothing once the target is gone, which leaves the rig where it stands.
void CameraCtrl::BindTarget(int memberid, const std::string& node, int index) {
  std::shared_ptr<FightMember> member = FightManager::GetInstance()->GetFightMember(memberid);
  if (!member)
    throw engine::ScriptError("CameraCtrl.BindTarget: no combatant " + std::to_string(memberid));
  engine::GameObject* model = member->member.get();
  engine::Transform* found = SceneObjectHelper::FindFrist(model != nullptr ? model->transform() : nullptr, node);
  const engine::Handle<engine::GameObject> target =
      engine::Handle<engine::GameObject>::From(found != nullptr ? found->gameObject() : nullptr);

  // Every other node is followed directly, at full camera_speed and without a start point.
  if (node != "BossCameraNode") {
    mLateTimer.AddTimer(0.0f, kFollowTimer, [this, target](int) {
      engine::GameObject* t = target.get();
      if (t == nullptr) return;
      const float step = engine::Time::deltaTime() * camera_speed;
      engine::Transform* rig = transform();
      engine::Vector3 p = engine::math::Lerp(rig->position(), t->transform()->position(), step);
      // std::clamp needs its upper bound not below the lower one, hence the max: a range of (5, 2)
      // pins x to 5.
      p.x = std::clamp(p.x, rect.x, std::max(rect.x, rect.y));
      rig->set_position(p);
      rig->set_rotation(engine::math::Lerp(rig->rotation(), t->transform()->localRotation(), step));
    });
    return;
  }

  engine::Vector3 start = found != nullptr ? found->position() : engine::Vector3(0.0f);
  // Index 0 stores the node's present position as the start point; any other index goes back to
  // the stored one, so several binds can share one start.
  if (index == 0)
    point = start;
  else
    start = point;
  mLateTimer.AddTimer(0.0f, kFollowTimer, [this, target, start](int) {
    engine::GameObject* t = target.get();
    if (t == nullptr) return;
    const float dt = engine::Time::deltaTime();
    const engine::Vector3 at = t->transform()->position();
    // Only z is held back. With a start z of 10 and the target at 20, the rig aims for 16.
    const engine::Vector3 aim(at.x, at.y, start.z + (at.z - start.z) * kBossRatio);
    engine::Transform* rig = transform();
    // With a camera_speed of 5 and a frame of 0.02 s, the position closes 0.06 of its gap and the
    // rotation below 0.1.
    engine::Vector3 p = engine::math::Lerp(rig->position(), aim, dt * camera_speed * kBossRatio);
    p.x = std::clamp(p.x, rect.x, std::max(rect.x, rect.y));
    rig->set_position(p);
    rig->set_rotation(engine::math::Lerp(rig->rotation(), t->transform()->localRotation(), dt * camera_speed));
  });
}

// Ends the follow, whose timer lives in mLateTimer; timers in mTimer go on.
void CameraCtrl::TimerClear() { mLateTimer.Clear(); }

void CameraCtrl::SetRange(float minx, float maxx) {
  // A NaN bound would make the comparisons in the follow's clamp meaningless, so the old range is
  // kept. Reversed bounds are accepted and dealt with there.
  if (std::isnan(minx) || std::isnan(maxx)) {
    engine::Debug::LogError("CameraCtrl.SetRange: a bound that is not a number: ignored");
    return;
  }
  rect = engine::Vector2(minx, maxx);
}

engine::Transform* CameraCtrl::GetShadowObjectList() {
  // The search by name is repeated only while the handle is empty or its object is gone.
  if (shadowObjects.get() == nullptr)
    shadowObjects = engine::Handle<engine::GameObject>::From(engine::GameObject::Find("ShadowProjectorObjects"));
  engine::GameObject* found = shadowObjects.get();
  return found ? found->transform() : nullptr;
}

bool CameraCtrl::SceneShadowProjectorFollow() {
  engine::GameObject* projector = sceneShadowProjector.get();
  if (projector == nullptr)
    throw engine::ScriptError("CameraCtrl.SceneShadowProjectorFollow: the scene has no shadow projector");
  // The flag lets Update call ProjectorReturn. As a child of the rig, the projector has a local
  // position relative to the camera, and that is what gets compared with the rest position.
  isProjectorFollow = true;
  projector->transform()->SetParent(transform(), true);
  return true;
}

bool CameraCtrl::StopSceneShadowProjectorFollow() {
  if (isProjectorFollow) return true;
  if (engine::GameObject* projector = sceneShadowProjector.get()) projector->transform()->SetParent(nullptr, true);
  isProjectorFollow = false;
  return false;
}

void CameraCtrl::ProjectorReturn() {
  engine::GameObject* projector = sceneShadowProjector.get();
  if (projector == nullptr) {
    isProjectorFollow = false;
    return;
  }
  engine::Transform* t = projector->transform();
  const engine::Vector3 d = t->localPosition() - memberStartMoveProjectorPos;
  // Within 0.1 of the rest position the pose is set exactly and the flag cleared, so small
  // remainders do not keep the easing alive.
  if (engine::math::Magnitude(d) < kProjectorRestDistance) {
    isProjectorFollow = false;
    t->set_localPosition(memberStartMoveProjectorPos);
    t->set_localRotation(memberStartMoveProjectorRot);
    return;
  }
  const float step = engine::Time::deltaTime() * camera_speed;
  t->set_localPosition(engine::math::Lerp(memberStartMoveProjectorPos, t->localPosition(), step));
  t->set_localRotation(engine::math::Lerp(memberStartMoveProjectorRot, t->localRotation(), step));
}

void CameraCtrl::OpenShadow() {
  if (engine::Camera* c = cam.get()) c->renderShadows = true;
}

void CameraCtrl::CloseShadow() {
  if (engine::Camera* c = cam.get()) c->renderShadows = false;
}

engine::AudioSource* CameraCtrl::GetBackgroundAS() const { return backgroundAudioSource.get(); }

// A rig without an audio source is a script error, but a clip that fails to load is only logged.
// The empty clip then still replaces the previous one, so the old track is not left in the source.
void CameraCtrl::PlayBackgroundMusic(const std::string& audioName, bool isLoop) {
  engine::AudioSource* source = backgroundAudioSource.get();
  if (source == nullptr) throw engine::ScriptError("CameraCtrl.PlayBackgroundMusic: the rig has no audio source");
  std::shared_ptr<engine::AudioClip> clip;
  try {
    clip = std::dynamic_pointer_cast<engine::AudioClip>(LoadBuiltinResource("Audio/" + audioName));
  } catch (const std::exception& e) {
    engine::Debug::LogError("CameraCtrl.PlayBackgroundMusic: Audio/" + audioName + ": " + e.what());
  }
  source->set_clip(std::move(clip));
  source->loop = isLoop;
  source->Play();
}

// The x range is not among the registered fields; it is set at run time through SetRange.
void CameraCtrl::RegisterType() {
  engine::ComponentRegistry::Register<CameraCtrl>("CameraCtrl")
      .Field("shadowObjects", &CameraCtrl::shadowObjects)
      .Field("sceneShadowProjector", &CameraCtrl::sceneShadowProjector)
      .Field("memberStartMoveProjectorPos", &CameraCtrl::memberStartMoveProjectorPos)
      .Field("memberStartMoveProjectorRot", &CameraCtrl::memberStartMoveProjectorRot)
      .Field("camera_speed", &CameraCtrl::camera_speed);
}
