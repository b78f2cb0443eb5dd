#include "combatants/Pickup.h"

#include "engine/animation/animator.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/tween/tween.h"

namespace Pickup {

std::shared_ptr<engine::Sequence> Jump(engine::GameObject* object, const engine::Vector3& offset, float duration,
                                       float power) {
  if (object == nullptr) return nullptr;
  engine::Transform* t = object->transform();
  auto sequence = engine::Tweens::NewSequence();
  engine::TweenPtr arc = engine::Tweens::Jump(t, t->position() + offset, power, 1, duration);
  arc->SetEase(1);
  sequence->Append(arc);
  return sequence;
}

std::shared_ptr<engine::Tween> Delay(float seconds, std::function<void()> done) {
  engine::TweenPtr wait = engine::Tweens::To(0.0f, 1.0f, seconds, [](float) {});
  wait->OnComplete(std::move(done));
  return wait;
}

float FlightSpeed(const engine::GameObject* object, const engine::GameObject* target, float flyTime) {
  const float distance = engine::math::Distance(object->transform()->position(), target->transform()->position());
  const float dt = engine::Time::deltaTime();
  if (!(flyTime > 0.0f)) return distance;
  return distance * dt / flyTime;
}

void Home(engine::GameObject* object, const engine::GameObject* target, float& speed, float& lifeTime) {
  lifeTime += engine::Time::deltaTime();
  if (lifeTime > 1.0f) speed = 1.0f;
  engine::Transform* t = object->transform();
  t->set_position(engine::math::MoveTowards(t->position(), target->transform()->position(), speed));
}

void PlayAnimation(const char* owner, engine::GameObject* object, engine::Handle<engine::Animator>& animator,
                   const std::string& state) {
  if (object == nullptr) return;
  if (animator.get() == nullptr) animator = engine::Handle<engine::Animator>::From(object->GetComponent<engine::Animator>());
  engine::Animator* a = animator.get();
  if (a == nullptr) {
    engine::Debug::LogError(std::string(owner) + ".PlayAnimation: '" + object->name() + "' has no animator");
    return;
  }
  a->Play(state);
}

}  // namespace Pickup
