#pragma once
// The animator state hook that shakes the camera once its state has played for `DelayTime`
// seconds of animation time: entering the state arms one pending shake (a re-entry re-arms it),
// each update of the state steps the delay by the frame time × the animator's speed, so the
// delay stretches with a slow animator and stands still while the state does not play (a
// disabled animator keeps it waiting). Leaving the state before the delay is over drops it.
//
// Hook fields: {"DelayTime": seconds, "cameraShock": ...}, the shake either described inline
// ({"Direction": [x, y, z], "Count": n, "Frequency": seconds}, as the "CameraShock" asset has it)
// or named as a built-in "CameraShock" resource (shared with everything else that names it).

#include <memory>

#include "engine/animation/animator.h"
#include "host/TimerSpawnHelp.h"
#include "presentation/CameraShock.h"

class AnimatorShock : public engine::StateMachineBehaviour {
public:
  float DelayTime = 0.0f;
  std::shared_ptr<CameraShock> cameraShock;
  TimeManager::TimerSpawnHelp mTimer;

  void OnStateEnter(engine::Animator& animator, const engine::AnimatorStateInfo& info, int layer) override;
  void OnStateUpdate(engine::Animator& animator, const engine::AnimatorStateInfo& info, int layer) override;
  void OnStateExit(engine::Animator&, const engine::AnimatorStateInfo&, int) override { Drop(); }

  // Whether a shake waits for its delay.
  bool pending() const { return pending_; }

  // The state hook factory "AnimatorShock".
  static void Register();

private:
  void Drop();
  bool pending_ = false;
};
