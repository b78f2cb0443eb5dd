#include "combatants/FightProp.h"

#include "combatants/EntityModel.h"
#include "combatants/Pickup.h"
#include "engine/animation/animator.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/tween/tween.h"

using engine::GameObject;
using engine::Vector3;

FightProp::~FightProp() { KillTweens(); }

void FightProp::KillTweens() {
  if (delay_) delay_->Kill(false);
  delay_.reset();
  for (const auto& jump : jumps_)
    if (auto running = jump.lock()) running->Kill(false);
  jumps_.clear();
}

void FightProp::Initialize(const std::string& model, float x, float y, float z) {
  EntityModel::RequireFinite("FightProp.Initialize", "the position", {x, y, z});
  GameObject* prefab = EntityModel::LoadTemplate(model);
  if (prefab == nullptr) {
    engine::Debug::LogError("FightProp.Initialize: game_model:" + model + " 为空");
    return;
  }
  if (GameObject* old = prop.get()) engine::Destroy(old);
  animator.reset();
  prop = engine::Handle<GameObject>::From(engine::Instantiate(prefab, Vector3(x, y, z), engine::QuaternionIdentity()));
  isFree = false;
}

void FightProp::ReInit(float x, float y, float z) {
  EntityModel::RequireFinite("FightProp.ReInit", "the position", {x, y, z});
  isFree = false;
  GameObject* object = prop.get();
  if (object == nullptr) return;
  object->transform()->set_position(Vector3(x, y, z));
  object->SetActive(true);
}

void FightProp::SetPosition(float x, float y, float z) {
  EntityModel::RequireFinite("FightProp.SetPosition", "the position", {x, y, z});
  if (GameObject* object = prop.get()) object->transform()->set_position(Vector3(x, y, z));
}

void FightProp::SetEulerAngles(float x, float y, float z) {
  EntityModel::RequireFinite("FightProp.SetEulerAngles", "the angles", {x, y, z});
  if (GameObject* object = prop.get()) object->transform()->set_eulerAngles(Vector3(x, y, z));
}

void FightProp::SetScale(float x, float y, float z) {
  EntityModel::RequireFinite("FightProp.SetScale", "the scale", {x, y, z});
  if (GameObject* object = prop.get()) object->transform()->set_localScale(Vector3(x, y, z));
}

Vector3 FightProp::GetPosition() const {
  GameObject* object = prop.get();
  return object ? object->transform()->position() : Vector3(0.0f);
}

void FightProp::SetActive(bool active) {
  if (GameObject* object = prop.get()) object->SetActive(active);
}

bool FightProp::IsAvtive() const {
  GameObject* object = prop.get();
  return object != nullptr && object->activeSelf();
}

void FightProp::PlayAnimation(const std::string& state) {
  Pickup::PlayAnimation("FightProp", prop.get(), animator, state);
}

void FightProp::SetSpeed(float value) {
  EntityModel::RequireFinite("FightProp.SetSpeed", "the speed", {value});
  speed = value;
}

void FightProp::DoJump(float ex, float ey, float ez, float duration, float power) {
  EntityModel::RequireFinite("FightProp.DoJump", "the offset, duration or power", {ex, ey, ez, duration, power});
  auto jump = Pickup::Jump(prop.get(), Vector3(ex, ey, ez), duration, power);
  if (!jump) return;
  std::erase_if(jumps_, [](const std::weak_ptr<engine::Sequence>& j) {
    auto running = j.lock();
    return !running || !running->IsActive();
  });
  jumps_.push_back(jump);
  sequence = std::move(jump);
}

void FightProp::MoveToTarget(GameObject* target, float, float, float, float delay) {
  EntityModel::RequireFinite("FightProp.MoveToTarget", "the delay", {delay});
  if (prop.get() == nullptr) return;
  if (delay_) delay_->Kill(false);
  engine::Handle<GameObject> aim = engine::Handle<GameObject>::From(target);
  delay_ = Pickup::Delay(delay, [this, aim] {
    delay_.reset();
    if (sequence) sequence->Kill(false);
    moveTarget = aim;
    GameObject* object = prop.get();
    GameObject* goal = aim.get();
    // A null target only clears the earlier one.
    if (object != nullptr && goal != nullptr) speed = Pickup::FlightSpeed(object, goal, flyTime);
  });
}

void FightProp::Update() {
  GameObject* object = prop.get();
  GameObject* goal = moveTarget.get();
  if (object == nullptr || goal == nullptr) return;
  Pickup::Home(object, goal, speed, lifeTime);
}

void FightProp::Dispose() {
  isFree = true;
  SetActive(false);
  moveTarget.reset();
  lifeTime = 0.0f;
  KillTweens();
}
