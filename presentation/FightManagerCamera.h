#pragma once
// The director's camera operations (script-facing on FightManager). Each goes through the rig
// the director found at construction (FightManager::cameraCtrl) and throws engine::ScriptError
// when there is none. The operations that are accepted and do nothing are the script face's
// (lua_presentation.cpp); of them only Closeup needs the rig.

#include <string>

#include "engine/core/math.h"
#include "engine/render/camera.h"

class CameraCtrl;
class FightManager;
namespace engine {
class AudioSource;
class GameObject;
class Transform;
}  // namespace engine

namespace FightManagerCamera {

// The rig; throws engine::ScriptError "FightManager.<operation>: no camera rig" without one.
CameraCtrl& Rig(FightManager& fm, const char* operation);

// (min x, max x) of the box collider on "Map"/<MapID>/Ground (else the child "Ground" of the
// first child of "Map"): the ground's world x plus the box centre's x, minus and plus half the
// box width. Throws engine::ScriptError when there is no map, ground or box.
engine::Vector2 GetScenceCameraRange(FightManager& fm, const std::string& MapID);
void SetRange(FightManager& fm, float minx, float maxx);
engine::Transform* GetShadowObjectList(FightManager& fm);
bool SceneShadowProjectorFollow(FightManager& fm);
bool StopSceneShadowProjectorFollow(FightManager& fm);
void OpenShadow(FightManager& fm);
void CloseShadow(FightManager& fm);
void PlayBackgroundMusic(FightManager& fm, const std::string& audioName, bool isLoop);
CameraCtrl* GetCameraCtrl(FightManager& fm);
// The viewport rectangle of the rig's camera; throws engine::ScriptError when the camera is gone.
engine::Rect GetMainCamera(FightManager& fm);
// The parent of the rig's camera (the rig object); null when the camera is gone or has none.
engine::GameObject* GetMainCameraRoot(FightManager& fm);
// Kills every tween on obj's transform (a killed shake puts back the position it saved), then
// shakes obj's local position for `duration` seconds with strength (shake_x, shake_y, shake_z),
// `vibrato`, randomness `random`, snapping from `fadeOut` and fade-out always on; when the shake
// ends or is killed, obj's local position is put back to where it was at the start. Nothing for
// a null obj.
void DoShakePosition(FightManager& fm, engine::GameObject* obj, float shake_x, float shake_y, float shake_z,
                     float duration, int vibrato, float random, bool fadeOut);
// Writes "进入震动1" and shakes the main camera's object as DoShakePosition does.
void CameraShake(FightManager& fm, float shake_x, float shake_y, float shake_z, float duration, int vibrato,
                 float random, bool fadeOut);

}  // namespace FightManagerCamera
