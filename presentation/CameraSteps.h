#pragma once
// The camera step sequencer: the scripts queue steps, group them into batches whose steps run
// side by side, and submit the script, which then runs batch after batch on the camera rig.
//
// A step is advanced once per frame and answers true while it goes on. A batch advances each
// of its steps that has not ended, in queue order, and ends at the first advance that finds all
// of them ended. A run takes the committed batches one by one (the first batch's first advance
// happens inside CameraSubmit) and ends when none is left.
//
// Policies the scripts can rely on:
// - CameraSubmit while a run is in progress appends: the pending steps become one more batch
//   after those already committed, and the running run takes it in turn; the running batch is
//   never advanced twice in a frame. The follow is cleared at every submit.
// - Steps queued while a run is in progress and not locked or submitted stay pending for the
//   next lock or submit; no run end drops them. CameraClear drops the committed batches that
//   have not begun (the running batch goes on to its end) and keeps the pending steps.
// - Timed steps write the pose of t = 0 at their first advance and advance t by Δt / time at
//   each later one; the advance that reaches t >= 1 writes the end pose exactly and ends the
//   step. A time of 0 or less writes the end pose at the first advance.
// - delStepLock releases every lock step queued before it, also one that has not begun yet.
// - While the time scale is 0 the steps count unscaled time, so a script that freezes the game
//   still runs to its end; a scale of 0 set by addTimeScale is put back to the scale before it
//   when the run ends. Any other scale stays as set.
// - A step that fails (a combatant that is not filed, a missing node, a time-line root without
//   player) writes an error line and ends; its batch goes on.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/routine.h"

class CameraCtrl;
class FightManager;
namespace engine {
class GameObject;
}

class CameraStep {
public:
  virtual ~CameraStep() = default;
  // One frame's work; true while the step goes on. Advances after the end keep answering false.
  virtual bool Advance(CameraCtrl& rig) = 0;
};

class CameraBatch {
public:
  explicit CameraBatch(std::vector<std::shared_ptr<CameraStep>> steps)
      : steps_(std::move(steps)), ended_(steps_.size(), false) {}
  // True while a step has not ended (see the header comment).
  bool Advance(CameraCtrl& rig);
  std::size_t size() const { return steps_.size(); }

private:
  std::vector<std::shared_ptr<CameraStep>> steps_;
  std::vector<bool> ended_;
  bool done_ = false;
};

// The sequencer's state: one for the battle.
class CameraSequencer {
public:
  static CameraSequencer& Get();
  static void Reset();

  std::vector<std::shared_ptr<CameraStep>> Process;      // pending steps, in queue order
  std::vector<std::shared_ptr<CameraBatch>> LockProcess;  // committed batches not yet begun
  engine::RoutineHandle current;                          // the last started run
  bool StepLock = false;
  // delStepLock calls so far; a lock step waits only for releases after it was queued.
  int lockReleases = 0;
  // The scale found by the addTimeScale(0) of the running script (negative: none).
  float scaleBeforeFreeze = -1.0f;

  // Where addInitGameCamera's quality probe and addAudioPlay's battle sounds go; the folders
  // that own them set these (none: the probe is not started, the sound is not played).
  std::function<void(CameraCtrl& rig, const std::string& configJson)> qualityProbe;
  std::function<void(const std::string& name)> playSound;

  // True while a run is in progress (also while the run starting inside CameraSubmit takes its
  // first advances).
  bool Running() const { return starting || current.IsRunning(); }
  bool starting = false;
  // The scaled frame time, or the unscaled one while the time scale is 0.
  static float StepDelta();

  void Queue(std::shared_ptr<CameraStep> step) { Process.push_back(std::move(step)); }
};

namespace FightManagerSteps {

// Queuing operations: each appends one step to the pending steps (nothing runs until submit).
void addCameraMove(FightManager& fm, int target_id, const std::string& target_node, float time);
void addCameraMove(FightManager& fm, engine::GameObject* go, float time);
void addCameraMoveForY(FightManager& fm, float offset, float time, float angleX);
void addCameraRotation(FightManager& fm, float angle_x, float angle_y, float angle_z, float time);
void addCameraLookatTarget(FightManager& fm, engine::GameObject* go, float time);
void addCameraLookatTarget(FightManager& fm, int target_id, const std::string& node, float time);
void addCameraBindTarget(FightManager& fm, int memberid, const std::string& node, int index);
void addInitGameCamera(FightManager& fm, int memberid, const std::string& node);
void addCameraTimeLineMove(FightManager& fm, int memberId, const std::string& member_node,
                           const std::string& time_line_name);
void addCameraShock(FightManager& fm, int memberID, const std::string& node);
void addWaitForSecond(FightManager& fm, float time);
void addCameraWaitForSecond(FightManager& fm, float time);
void addStepLock(FightManager& fm);
void addTimeScale(FightManager& fm, float time);
// Throws engine::ScriptError at once for a combatant that is not filed (the animator is looked
// up now).
void addAnimationPlay(FightManager& fm, int memberid, const std::string& name);
void addAudioPlay(FightManager& fm, const std::string& name);
// A step whose first advance calls `call` (the script face's call of a script function; it
// handles its own failures).
void addCall(FightManager& fm, std::function<void()> call);

// Control operations.
void addCameraLock(FightManager& fm);
// Throws engine::ScriptError without a camera rig.
void CameraSubmit(FightManager& fm);
void CameraClear(FightManager& fm);
void delStepLock(FightManager& fm);

}  // namespace FightManagerSteps
