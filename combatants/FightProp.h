#pragma once
// A pickup of a battle: moves like a coin (jump, delayed homing) but has no step of its own, the
// scripts call Update each frame, and it never frees itself. The director lists pickups and drops
// them from the list at the teardown without disposing them. Shared with the scripts.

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

class FightProp {
public:
  FightProp() = default;
  virtual ~FightProp();
  FightProp(const FightProp&) = delete;
  FightProp& operator=(const FightProp&) = delete;

  // Instantiates the template at (x, y, z), unturned, not renamed. Missing template:
  // "FightProp.Initialize: game_model:<path> 为空" and no object.
  void Initialize(const std::string& model, float x, float y, float z);
  // Placed, shown, in use.
  void ReInit(float x, float y, float z);
  void SetId(std::int32_t value) { id = value; }
  std::int32_t GetId() const { return id; }
  bool CheckIsFree() const { return isFree; }

  void SetPosition(float x, float y, float z);
  void SetEulerAngles(float x, float y, float z);
  void SetScale(float x, float y, float z);
  engine::Vector3 GetPosition() const;
  engine::GameObject* GetGameObject() const { return prop.get(); }
  void SetActive(bool active);
  bool IsAvtive() const;
  void PlayAnimation(const std::string& state);
  void SetSpeed(float value);

  void DoJump(float ex, float ey, float ez, float duration, float power);
  // After `delay` seconds the jump is killed and the target taken (a null target clears it);
  // speed covers the distance in flyTime. A new call replaces a pending delay.
  void MoveToTarget(engine::GameObject* target, float ox, float oy, float oz, float delay);
  // The homing step, called by the scripts; there is no release.
  void Update();
  // Free, hidden, no target, lifeTime 0, jump and pending delay killed.
  virtual void Dispose();

  engine::Handle<engine::GameObject> prop;
  engine::Handle<engine::Animator> animator;
  engine::Handle<engine::GameObject> moveTarget;
  float speed = 1.0f;
  std::shared_ptr<engine::Sequence> sequence;
  std::int32_t id = 0;
  bool isFree = false;
  float lifeTime = 0.0f;
  float flyTime = 0.3f;

private:
  void KillTweens();

  std::shared_ptr<engine::Tween> delay_;
  // Every jump still running (an earlier one is not stopped by a later DoJump).
  std::vector<std::weak_ptr<engine::Sequence>> jumps_;
};
