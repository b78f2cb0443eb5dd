/*
 * Moves a dropped object along an arc and then towards a target. The free helpers act on the
 * object they are given, while PickupBody owns the tweens and holds handles to the instance, its
 * animator and its target. Spawn comes first, since the setters and DoJump do nothing without a
 * body; ScheduleHoming later fills moveTarget and speed. PickupBody does not call Pickup::Home
 * itself, so the body flies only while that is called with these fields every frame.
 */
#include "combatants/Pickup.h"

#include "combatants/EntityModel.h"
#include "engine/animation/animator.h"
#include "engine/core/instantiate.h"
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
  // The setter is empty because the tween serves only as a clock for its completion callback.
  engine::TweenPtr wait = engine::Tweens::To(0.0f, 1.0f, seconds, [](float) {});
  wait->OnComplete(std::move(done));
  return wait;
}

// The result is units per call of Home, not per second: 6 units in 0.3 s at a delta of 0.02 s give
// 6 * 0.02 / 0.3 = 0.4, which is 15 steps.
float FlightSpeed(const engine::GameObject* object, const engine::GameObject* target, float flyTime) {
  const float distance = engine::math::Distance(object->transform()->position(), target->transform()->position());
  const float dt = engine::Time::deltaTime();
  // Written as a negation so that NaN is caught along with zero and negative times; the whole
  // distance is then covered in one step.
  if (!(flyTime > 0.0f)) return distance;
  return distance * dt / flyTime;
}

void Home(engine::GameObject* object, const engine::GameObject* target, float& speed, float& lifeTime) {
  lifeTime += engine::Time::deltaTime();
  // Replaces the computed speed whether it was lower or higher, so an object that started with
  // speed 0 still gets moving.
  if (lifeTime > 1.0f) speed = 1.0f;
  engine::Transform* t = object->transform();
  t->set_position(engine::math::MoveTowards(t->position(), target->transform()->position(), speed));
}

void PlayAnimation(const char* owner, engine::GameObject* object, engine::Handle<engine::Animator>& animator,
                   const std::string& state) {
  if (object == nullptr) return;
  // The lookup result is stored in the caller's handle, so later calls skip it until the handle is
  // empty again.
  if (animator.get() == nullptr) animator = engine::Handle<engine::Animator>::From(object->GetComponent<engine::Animator>());
  engine::Animator* a = animator.get();
  if (a == nullptr) {
    engine::Debug::LogError(std::string(owner) + ".PlayAnimation: '" + object->name() + "' has no animator");
    return;
  }
  a->Play(state);
}

}  // namespace Pickup

using engine::GameObject;
using engine::Vector3;

PickupBody::~PickupBody() { KillTweens(); }

// The pending delay goes first. Its callback captures this, so it must not outlive the body; the
// destructor relies on this call for that.
void PickupBody::KillTweens() {
  CancelHoming();
  for (const auto& jump : jumps_)
    if (auto running = jump.lock()) running->Kill(false);
  jumps_.clear();
}

// The setters call this before looking at the body, so a bad value is reported even when there is
// no instance to change.
void PickupBody::RequireFinite(const char* operation, const char* what, std::initializer_list<float> values) const {
  EntityModel::RequireFinite((std::string(owner_) + "." + operation).c_str(), what, values);
}

GameObject* PickupBody::Spawn(const std::string& model, const Vector3& at, const char* logName) {
  // Loaded before the old instance is touched, so a missing template leaves the earlier body in
  // place.
  GameObject* prefab = EntityModel::LoadTemplate(model);
  if (prefab == nullptr) {
    engine::Debug::LogError(std::string(logName) + ".Initialize: game_model:" + model + " 为空");
    return nullptr;
  }
  // A second set-up replaces the first instance.
  if (GameObject* old = body.get()) engine::Destroy(old);
  // The cached animator belongs to the replaced instance; emptying the handle makes PlayAnimation
  // look it up on the new one.
  animator.reset();
  GameObject* instance = engine::Instantiate(prefab, at, engine::QuaternionIdentity());
  body = engine::Handle<GameObject>::From(instance);
  return instance;
}

void PickupBody::SetPosition(float x, float y, float z) {
  RequireFinite("SetPosition", "the position", {x, y, z});
  if (GameObject* object = body.get()) object->transform()->set_position(Vector3(x, y, z));
}

void PickupBody::SetEulerAngles(float x, float y, float z) {
  RequireFinite("SetEulerAngles", "the angles", {x, y, z});
  if (GameObject* object = body.get()) object->transform()->set_eulerAngles(Vector3(x, y, z));
}

void PickupBody::SetScale(float x, float y, float z) {
  RequireFinite("SetScale", "the scale", {x, y, z});
  if (GameObject* object = body.get()) object->transform()->set_localScale(Vector3(x, y, z));
}

Vector3 PickupBody::GetPosition() const {
  GameObject* object = body.get();
  return object ? object->transform()->position() : Vector3(0.0f);
}

void PickupBody::SetActive(bool active) {
  if (GameObject* object = body.get()) object->SetActive(active);
}

bool PickupBody::IsAvtive() const {
  GameObject* object = body.get();
  return object != nullptr && object->activeSelf();
}

void PickupBody::PlayAnimation(const std::string& state) { Pickup::PlayAnimation(owner_, body.get(), animator, state); }

void PickupBody::SetSpeed(float value) {
  RequireFinite("SetSpeed", "the speed", {value});
  speed = value;
}

void PickupBody::DoJump(float ex, float ey, float ez, float duration, float power) {
  RequireFinite("DoJump", "the offset, duration or power", {ex, ey, ez, duration, power});
  auto jump = Pickup::Jump(body.get(), Vector3(ex, ey, ez), duration, power);
  if (!jump) return;
  // Finished arcs are dropped before the new one is added, so the list does not grow with every
  // jump.
  std::erase_if(jumps_, [](const std::weak_ptr<engine::Sequence>& j) {
    auto running = j.lock();
    return !running || !running->IsActive();
  });
  // sequence remembers only the newest arc. The weak entry here lets KillTweens reach earlier ones
  // that are still running without keeping them alive.
  jumps_.push_back(jump);
  sequence = std::move(jump);
}

void PickupBody::CancelHoming() {
  if (delay_) delay_->Kill(false);
  delay_.reset();
}

void PickupBody::ScheduleHoming(GameObject* target, float delay) {
  CancelHoming();
  // A handle is captured rather than the pointer, because the target is looked up again only when
  // the delay ends.
  engine::Handle<GameObject> aim = engine::Handle<GameObject>::From(target);
  delay_ = Pickup::Delay(delay, [this, aim] {
    delay_.reset();
    if (sequence) sequence->Kill(false);
    moveTarget = aim;
    GameObject* object = body.get();
    GameObject* goal = aim.get();
    // Measured once, from where both objects are at the end of the delay; a target that moves
    // later does not change the speed. Without a body or target the old speed stays.
    if (object != nullptr && goal != nullptr) speed = Pickup::FlightSpeed(object, goal, flyTime);
  });
}

// The instance is hidden but neither destroyed nor released, so body still refers to it
// afterwards.
void PickupBody::Dispose() {
  isFree = true;
  SetActive(false);
  moveTarget.reset();
  lifeTime = 0.0f;
  KillTweens();
}
