/*
 * Carries out the director's camera operations, most of them by forwarding to the rig that Rig
 * looks up afresh at each call. Some operations call Rig only for its check, so that a missing rig
 * fails the same way everywhere, and then work on the scene or the main camera. The two shake
 * operations share one helper, which restores the object's local position through the tween's kill
 * callback.
 */
#include "presentation/FightManagerCamera.h"

#include <cmath>

#include "battle/ComponentRefrence.h"
#include "battle/FightManager.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "engine/core/transform.h"
#include "engine/physics/colliders.h"
#include "engine/tween/tween.h"
#include "presentation/CameraCtrl.h"

namespace FightManagerCamera {

// The operation name goes into the error text, so a script author can see which call failed. The
// reference comes from a handle and should not be kept across frames.
CameraCtrl& Rig(FightManager& fm, const char* operation) {
  CameraCtrl* rig = fm.cameraCtrl.get();
  if (rig == nullptr)
    throw engine::ScriptError(std::string("FightManager.") + operation + ": no camera rig (CameraRoot with CameraCtrl)");
  return *rig;
}

engine::Vector2 GetScenceCameraRange(FightManager& fm, const std::string& MapID) {
  // The result is not used; the call is there for its throw when there is no rig.
  Rig(fm, "GetScenceCameraRange");
  engine::GameObject* map = engine::GameObject::Find("Map");
  if (map == nullptr) throw engine::ScriptError("FightManager.GetScenceCameraRange: the scene has no \"Map\"");
  engine::Transform* ground = ComponentRefrence::FindChilder(map->transform(), MapID + "/Ground");
  // The fallback ignores MapID and takes the ground of whichever map comes first below "Map".
  if (ground == nullptr && map->transform()->childCount() > 0) ground = map->transform()->GetChild(0)->Find("Ground");
  if (ground == nullptr)
    throw engine::ScriptError("FightManager.GetScenceCameraRange: no ground for map " + MapID);
  auto* box = ground->gameObject()->GetComponent<engine::BoxCollider>();
  if (box == nullptr)
    throw engine::ScriptError("FightManager.GetScenceCameraRange: the ground of map " + MapID + " has no box collider");
  // The box centre is added as it is, without the ground's rotation or scale.
  const float centre = ground->position().x + box->center().x;
  // The width is also taken unscaled. With the ground at x 10, a box centre of 2 and a width of
  // 30, the centre is 12 and half is 15, so the range is (-3, 27).
  const float half = box->size().x * 0.5f;
  return engine::Vector2(centre - half, centre + half);
}

void SetRange(FightManager& fm, float minx, float maxx) { Rig(fm, "SetRange").SetRange(minx, maxx); }

engine::Transform* GetShadowObjectList(FightManager& fm) { return Rig(fm, "GetShadowObjectList").GetShadowObjectList(); }

bool SceneShadowProjectorFollow(FightManager& fm) {
  return Rig(fm, "SceneShadowProjectorFollow").SceneShadowProjectorFollow();
}

bool StopSceneShadowProjectorFollow(FightManager& fm) {
  return Rig(fm, "StopSceneShadowProjectorFollow").StopSceneShadowProjectorFollow();
}

void OpenShadow(FightManager& fm) { Rig(fm, "OpenShadow").OpenShadow(); }

void CloseShadow(FightManager& fm) { Rig(fm, "CloseShadow").CloseShadow(); }

void PlayBackgroundMusic(FightManager& fm, const std::string& audioName, bool isLoop) {
  Rig(fm, "PlayBackgroundMusic").PlayBackgroundMusic(audioName, isLoop);
}

CameraCtrl* GetCameraCtrl(FightManager& fm) { return &Rig(fm, "GetCameraCtrl"); }

engine::Rect GetMainCamera(FightManager& fm) {
  engine::Camera* cam = Rig(fm, "GetMainCamera").cam.get();
  if (cam == nullptr) throw engine::ScriptError("FightManager.GetMainCamera: the rig has no camera");
  return cam->rect;
}

engine::GameObject* GetMainCameraRoot(FightManager& fm) {
  engine::Camera* cam = Rig(fm, "GetMainCameraRoot").cam.get();
  // A missing camera gives null here, where GetMainCamera throws; a missing rig still throws in
  // both.
  engine::Transform* parent = cam != nullptr ? cam->transform()->parent() : nullptr;
  return parent != nullptr ? parent->gameObject() : nullptr;
}

namespace {

void ShakePosition(engine::GameObject* obj, float shake_x, float shake_y, float shake_z, float duration, int vibrato,
                   float random, bool fadeOut) {
  if (obj == nullptr) return;
  engine::Transform* t = obj->transform();
  // The kill must come before the position is read. It makes a running shake put its saved
  // position back; otherwise an object at rest at 0 and shaken to 0.3 would save 0.3 and drift
  // with each overlapping shake. It also ends unrelated tweens on this transform.
  engine::Tweens::Kill(t, false);
  const engine::Vector3 saved = t->localPosition();
  // The callback holds a handle rather than the pointer because the object may be destroyed before
  // the shake ends; then nothing is restored.
  const engine::Handle<engine::Transform> handle = engine::Handle<engine::Transform>::From(t);
  engine::Tweens::ShakePosition(t, duration, engine::Vector3(shake_x, shake_y, shake_z), vibrato, random, fadeOut, true)
      ->OnKill([handle, saved] {
        if (engine::Transform* live = handle.get()) live->set_localPosition(saved);
      });
}

}  // namespace

void DoShakePosition(FightManager& fm, engine::GameObject* obj, float shake_x, float shake_y, float shake_z,
                     float duration, int vibrato, float random, bool fadeOut) {
  // Needed only for the rig check, since the object shaken need not belong to the rig.
  Rig(fm, "DoShakePosition");
  ShakePosition(obj, shake_x, shake_y, shake_z, duration, vibrato, random, fadeOut);
}

void CameraShake(FightManager& fm, float shake_x, float shake_y, float shake_z, float duration, int vibrato,
                 float random, bool fadeOut) {
  Rig(fm, "CameraShake");
  engine::Debug::Log("进入震动1");
  // Uses the main camera, not the rig's cam field. Without one, null is passed on and the helper
  // returns without shaking, though the log line has been written.
  engine::Camera* main = engine::Camera::main();
  ShakePosition(main != nullptr ? main->gameObject() : nullptr, shake_x, shake_y, shake_z, duration, vibrato, random,
                fadeOut);
}

}  // namespace FightManagerCamera
