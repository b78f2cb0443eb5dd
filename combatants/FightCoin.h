#pragma once
// A coin of a battle: an instance of a coin template that jumps out, waits, then homes in on a
// target object and frees itself once closer than release_dis. The director pools coins per
// model path: a free coin is hidden, keeps its instance, id and name, and is handed out again
// through ReInit. A freed coin carries nothing of its life: Dispose kills its jump and a pending
// homing delay. Shared with the scripts; a coin whose template was missing answers without
// engine object.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {
class Animator;
class Tween;
class Sequence;
}  // namespace engine

class FightCoin {
public:
  FightCoin() = default;
  // Detaches the step, kills the tweens and destroys the (hidden) instance no one can reach.
  virtual ~FightCoin();
  FightCoin(const FightCoin&) = delete;
  FightCoin& operator=(const FightCoin&) = delete;

  // Loads the template, instantiates it at (x, y, z) turned by the world Euler angles and
  // attaches the per-frame step. Missing template: "Fightcoin.Initialize: game_model:<path> 为空",
  // no object, no step, isFree stays false. Values that are not finite: script error.
  void Initialize(const std::string& model, float x, float y, float z, float fx, float fy, float fz);
  // Back from the pool: the step attached, placed and turned, in use, shown.
  void ReInit(float x, float y, float z, float fx, float fy, float fz);
  // Stores the id; "(Clone)" in the instance's name becomes "(<id>)".
  void SetId(std::int32_t id);
  bool CheckIsFree() const { return isFree; }

  void SetPosition(float x, float y, float z);
  void SetEulerAngles(float x, float y, float z);
  void SetScale(float x, float y, float z);
  // World position; zero without object.
  engine::Vector3 GetPosition() const;
  engine::GameObject* GetGameObject() const { return coin.get(); }
  void SetActive(bool active);
  bool IsAvtive() const;
  // Plays the state on the animator of the coin's root (an error line when there is none).
  void PlayAnimation(const std::string& state);
  void SetSpeed(float value);
  void SetAngleSpeed(float value);

  // One arc of height `power` to the current position plus the offset over `duration` seconds,
  // linear; kept in `sequence`.
  void DoJump(float ex, float ey, float ez, float duration, float power);
  // A null target clears moveTarget (and a pending delay). Otherwise after `delay` seconds of
  // scaled time the jump is killed where it is, the target taken and speed set to cover the
  // distance in flyTime at the current frame delta. The offset does not change the flight. A
  // new call replaces a pending delay.
  void MoveToTarget(engine::GameObject* target, float ox, float oy, float oz, float delay);
  // Back to the pool: free, hidden, no target, lifeTime 0, step detached, jump and pending delay
  // killed.
  virtual void Dispose();

  // The homing step (attached to GameLoop::onUpdate while in use).
  void Step();
  bool IsStepAttached() const { return attached_; }

  engine::Handle<engine::GameObject> coin;
  engine::Handle<engine::Animator> animator;
  engine::Handle<engine::GameObject> moveTarget;
  float speed = 1.0f;
  float angleSpeed = 4.0f;
  float release_dis = 1.0f;
  std::shared_ptr<engine::Sequence> sequence;
  std::int32_t id = 0;
  bool isFree = false;
  float lifeTime = 0.0f;
  float flyTime = 0.3f;

private:
  void Attach();
  void Detach();
  void KillTweens();

  std::shared_ptr<engine::Tween> delay_;
  // Every jump still running (an earlier one is not stopped by a later DoJump).
  std::vector<std::weak_ptr<engine::Sequence>> jumps_;
  bool attached_ = false;
};
