#pragma once
// What coins and pickups share: the jump, the homing delay and the homing step.

#include <functional>
#include <memory>
#include <string>

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {
class Animator;
class GameObject;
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
