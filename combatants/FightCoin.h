#pragma once
// A coin of a battle: an instance of a coin template that jumps out, waits, then homes in on a
// target object and frees itself once closer than release_dis. The director pools coins per
// model path: a free coin is hidden, keeps its instance, id and name, and is handed out again
// through ReInit. A freed coin carries nothing of its life: Dispose kills its jump and a pending
// homing delay. Shared with the scripts; a coin whose template was missing answers without
// engine object.

#include <cstdint>
#include <string>

#include "combatants/Pickup.h"

class FightCoin : public PickupBody {
public:
  FightCoin() : PickupBody("FightCoin") {}
  // Detaches the step, kills the tweens and destroys the (hidden) instance no one can reach.
  ~FightCoin() override;

  // Loads the template, instantiates it at (x, y, z) turned by the world Euler angles and
  // attaches the per-frame step. Missing template: "Fightcoin.Initialize: game_model:<path> 为空",
  // no object, no step, isFree stays false. Values that are not finite: script error.
  void Initialize(const std::string& model, float x, float y, float z, float fx, float fy, float fz);
  // Back from the pool: the step attached, placed and turned, in use, shown.
  void ReInit(float x, float y, float z, float fx, float fy, float fz);
  // Stores the id; "(Clone)" in the instance's name becomes "(<id>)".
  void SetId(std::int32_t id);
  void SetAngleSpeed(float value);

  // A null target clears moveTarget (and a pending delay) at once. Otherwise after `delay`
  // seconds of scaled time the jump is killed where it is, the target taken and speed set to
  // cover the distance in flyTime at the current frame delta. The offset does not change the
  // flight. A new call replaces a pending delay.
  void MoveToTarget(engine::GameObject* target, float ox, float oy, float oz, float delay);
  // Back to the pool: as PickupBody::Dispose, and the step detached.
  void Dispose() override;

  // The homing step (attached to GameLoop::onUpdate while in use).
  void Step();
  bool IsStepAttached() const { return attached_; }

  float angleSpeed = 4.0f;
  float release_dis = 1.0f;

private:
  void Attach();
  void Detach();

  bool attached_ = false;
};
