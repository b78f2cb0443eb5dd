#pragma once
// What coins and pickups share: the body (an instance of a template with its transform, jump and
// delayed homing) and the helpers it is made of.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"

namespace engine {
class Animator;
class Sequence;
class Tween;
}  // namespace engine

namespace Pickup {

// A new sequence holding one linear arc of height `power` from the object's world position to
// that position plus `offset` over `duration` seconds; null without object.
std::shared_ptr<engine::Sequence> Jump(engine::GameObject* object, const engine::Vector3& offset, float duration,
                                       float power);
// A 0..1 float tween of `seconds` (scaled time) that calls `done` when it completes.
std::shared_ptr<engine::Tween> Delay(float seconds, std::function<void()> done);
// The per-frame step that covers the distance from object to target in `flyTime` seconds at the
// current frame delta (0 while the clock stands).
float FlightSpeed(const engine::GameObject* object, const engine::GameObject* target, float flyTime);
// One homing step: lifeTime grows by the frame delta, past 1 s speed becomes 1 unit a frame,
// and the object moves towards the target by at most speed.
void Home(engine::GameObject* object, const engine::GameObject* target, float& speed, float& lifeTime);
// Plays the state on the animator of the object's root, taken at the first call; an error line
// "<owner>.PlayAnimation: '<name>' has no animator" when there is none.
void PlayAnimation(const char* owner, engine::GameObject* object, engine::Handle<engine::Animator>& animator,
                   const std::string& state);

}  // namespace Pickup

// The body of a coin or a pickup. `owner` ("FightCoin", "FightProp") names the kind in error
// lines. Shared with the scripts through the derived classes.
class PickupBody {
public:
  explicit PickupBody(const char* owner) : owner_(owner) {}
  // Kills the tweens; the derived class decides what becomes of the instance.
  virtual ~PickupBody();
  PickupBody(const PickupBody&) = delete;
  PickupBody& operator=(const PickupBody&) = delete;

  bool CheckIsFree() const { return isFree; }
  void SetPosition(float x, float y, float z);
  void SetEulerAngles(float x, float y, float z);
  void SetScale(float x, float y, float z);
  // World position; zero without object.
  engine::Vector3 GetPosition() const;
  engine::GameObject* GetGameObject() const { return body.get(); }
  void SetActive(bool active);
  bool IsAvtive() const;
  // Plays the state on the animator of the body's root (an error line when there is none).
  void PlayAnimation(const std::string& state);
  void SetSpeed(float value);
  // One arc of height `power` to the current position plus the offset over `duration` seconds,
  // linear; kept in `sequence`. An earlier jump still running is not stopped.
  void DoJump(float ex, float ey, float ez, float duration, float power);
  // Free, hidden, no target, lifeTime 0, jumps and a pending homing delay killed.
  virtual void Dispose();

  engine::Handle<engine::GameObject> body;
  engine::Handle<engine::Animator> animator;
  engine::Handle<engine::GameObject> moveTarget;
  float speed = 1.0f;
  std::shared_ptr<engine::Sequence> sequence;
  std::int32_t id = 0;
  bool isFree = false;
  float lifeTime = 0.0f;
  float flyTime = 0.3f;

protected:
  // Instantiates the template at `at` (unturned) in place of an earlier instance; null with the
  // line "<logName>.Initialize: game_model:<path> 为空" when the template is missing.
  engine::GameObject* Spawn(const std::string& model, const engine::Vector3& at, const char* logName);
  // Script error "<owner>.<operation>: ..." when a value is not finite.
  void RequireFinite(const char* operation, const char* what, std::initializer_list<float> values) const;
  // Replaces a pending homing delay: after `delay` seconds of scaled time the jump is killed where
  // it is, `aim` becomes the target (null clears it) and speed covers the distance in flyTime.
  void ScheduleHoming(engine::GameObject* aim, float delay);
  void CancelHoming();
  void KillTweens();

private:
  const char* owner_;
  std::shared_ptr<engine::Tween> delay_;
  // Every jump still running.
  std::vector<std::weak_ptr<engine::Sequence>> jumps_;
};
