#pragma once
// The battle camera rig, on the scene object "CameraRoot" (its child "Camera" carries the main
// camera). The rig moves as a whole: the follow eases it toward a combatant's node within the
// x range `rect`; the camera keeps its local pose under it except while a shake moves it. The
// rig also returns the scene's shadow projector to its rest pose, switches the camera's shadow
// rendering and plays the background music on an audio source of the camera. Its Awake is the
// game's camera set-up: the camera's audio source and impulse listener, and the dynamic-resolution
// and post-processing features on the render pipeline.
//
// Per frame: Update ticks mTimer, then runs the projector return; LateUpdate (after every
// behaviour's Update) ticks mLateTimer, which holds the follow (timer id 0, interval 0).

#include <cfloat>
#include <string>

#include "engine/core/behaviour.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "host/TimerSpawnHelp.h"

namespace engine {
class AudioSource;
class Camera;
class GameObject;
class Transform;
}  // namespace engine

class CameraCtrl : public engine::ScriptBehaviour {
public:
  CameraCtrl();
  const char* TypeName() const override { return "CameraCtrl"; }

  // Fields, in declaration order.
  // The scene object "ShadowProjectorObjects", found on first use and kept while it lives.
  engine::Handle<engine::GameObject> shadowObjects;
  engine::Handle<engine::GameObject> sceneShadowProjector;
  // The projector's rest pose, local to the rig.
  engine::Vector3 memberStartMoveProjectorPos{0.0f};
  engine::Quaternion memberStartMoveProjectorRot = engine::QuaternionIdentity();
  bool isProjectorFollow = false;
  // Follow and projector-return rate, per second.
  float camera_speed = 4.0f;
  engine::Handle<engine::Camera> cam;
  engine::Handle<engine::AudioSource> backgroundAudioSource;
  TimeManager::TimerSpawnHelp mTimer;
  // The start point of the boss follow, kept from the last boss bind with index 0.
  engine::Vector3 point{0.0f};
  // Allowed range of the rig's world x: (min, max).
  engine::Vector2 rect{-FLT_MAX, FLT_MAX};
  TimeManager::TimerSpawnHelp mLateTimer;

  // Installs the follow of the first node named `node` under combatant memberid's model root
  // (looked up now, once). It replaces the follow at the next late step. "BossCameraNode" aims
  // at the node's x and y and at 0.6 of the way from the start point's z to the node's z, at
  // 0.6 of the rate; index 0 stores the node's current position as the start point, any other
  // index uses the stored one. A node that is not found leaves a follow that does nothing.
  // Throws engine::ScriptError for a combatant id that is not filed.
  void BindTarget(int memberid, const std::string& node, int index);
  // Stops the follow: clears mLateTimer's active timers (a bind of this frame still comes in).
  void TimerClear();
  // A bound that is not a number is refused with an error line; min above max pins x to min.
  void SetRange(float minx, float maxx);

  // The transform of "ShadowProjectorObjects"; null when the scene has none.
  engine::Transform* GetShadowObjectList();
  // Parents the projector under the rig and starts its return to the rest pose; true. Throws
  // engine::ScriptError when the scene has no projector.
  bool SceneShadowProjectorFollow();
  // True (and nothing changes) while the return runs; otherwise detaches the projector and
  // answers false.
  bool StopSceneShadowProjectorFollow();
  // The camera's shadow rendering on or off (nothing without a camera).
  void OpenShadow();
  void CloseShadow();
  // The background music source, or null.
  engine::AudioSource* GetBackgroundAS() const;
  // Plays the built-in clip "Audio/<audioName>" (silence when there is no such clip) on the
  // background source with the loop switch. Throws engine::ScriptError when the source is gone.
  void PlayBackgroundMusic(const std::string& audioName, bool isLoop);

  static void RegisterType();

protected:
  void Awake() override;
  void Update() override;
  void LateUpdate() override;

private:
  void ProjectorReturn();
};
