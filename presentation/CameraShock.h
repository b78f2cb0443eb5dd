#pragma once
// Camera shakes carried by scene and effect assets.
//
// `CameraShock` (a data asset, shared by everything that references it): Shock() moves the main
// camera's local position `Count` times out to origin + `Direction` and back, each half taking
// `Frequency` × 0.5 seconds of scaled time, stepped by the asset's timer set on the hidden
// host's per-frame hook. The camera ends exactly on the origin, and the step leaves the hook
// when the shake ends.
//
// A Shock() while a shake of the same asset runs restarts the cycles from the origin that the
// running shake found (not from the displaced pose), and the asset's step stays attached once:
// after the last shake, the camera is back where the first found it and nothing of the asset is
// left on the hook.
//
// `EffectShock` shakes when its object is enabled (ONENABLE) or when a trigger body enters it
// (ONCOLLIDE). `CameraShack` asks the director for a camera shake on the first frame after it is
// created and after every re-enable.

#include <memory>

#include "engine/core/behaviour.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "host/TimerSpawnHelp.h"

namespace engine {
class AnimationCurve;
class Transform;
}  // namespace engine
namespace ZEK {
class Application;
}

class CameraShock : public engine::Object {
public:
  CameraShock() : Object("CameraShock") {}
  ~CameraShock() override;
  const char* TypeName() const override { return "CameraShock"; }

  std::shared_ptr<engine::AnimationCurve> Decay;  // not read
  engine::Vector3 Direction{0.0f};
  int Count = 1;
  // Seconds of one cycle; raised to at least 0.001 at each shake start and written back.
  float Frequency = 0.1f;
  TimeManager::TimerSpawnHelp mTimer;

  // Shakes the main camera (a warning line and nothing else without one).
  void Shock();
  bool IsShaking() const { return running_; }

  // The "CameraShock" asset type: {"Direction": [x, y, z], "Count": n, "Frequency": seconds}.
  static void RegisterAssetType();

private:
  void StepTimers();
  void Advance();
  void End();
  void Unhook();

  engine::Handle<engine::Transform> camera_;
  engine::Handle<ZEK::Application> hookedTo_;
  bool running_ = false;
  bool begun_ = false;
  bool ending_ = false;  // the last half is done: the routine ends at the next tick
  bool originKept_ = false;  // a restart: keep the origin the running shake found
  engine::Vector3 origin_{0.0f};
  engine::Vector3 target_{0.0f};
  int cyclesLeft_ = 0;
  bool back_ = false;
  float t_ = 0.0f;
};

class EffectShock : public engine::ScriptBehaviour {
public:
  enum TRIGGER { ONENABLE = 0, ONCOLLIDE = 1 };
  EffectShock() { messages_ = 0; }
  const char* TypeName() const override { return "EffectShock"; }

  std::shared_ptr<CameraShock> cameraShock;
  TRIGGER tRIGGER = ONENABLE;

  static void RegisterType();

protected:
  void OnEnable() override;
  void OnTriggerEnter(engine::Collider* other) override;
};

class CameraShack : public engine::ScriptBehaviour {
public:
  CameraShack() { messages_ = kUpdate; }
  const char* TypeName() const override { return "CameraShack"; }

  bool isShake = true;

  static void RegisterType();

protected:
  void Update() override;
  void OnDisable() override { isShake = true; }
};
