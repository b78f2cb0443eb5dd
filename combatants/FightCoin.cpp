#include "combatants/FightCoin.h"

#include "combatants/EntityModel.h"
#include "combatants/Pickup.h"
#include "engine/animation/animator.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/tween/tween.h"
#include "host/GameLoop.h"

using engine::GameObject;
using engine::Vector3;

FightCoin::~FightCoin() {
  Detach();
  KillTweens();
  if (GameObject* object = coin.get()) engine::Destroy(object);
}

void FightCoin::Attach() {
  if (attached_) return;
  GameLoop::onUpdate.Attach(this, &FightCoin::Step);
  attached_ = true;
}

void FightCoin::Detach() {
  if (!attached_) return;
  GameLoop::onUpdate.Detach(this, &FightCoin::Step);
  attached_ = false;
}

void FightCoin::KillTweens() {
  if (delay_) delay_->Kill(false);
  delay_.reset();
  for (const auto& jump : jumps_)
    if (auto running = jump.lock()) running->Kill(false);
  jumps_.clear();
}

void FightCoin::Initialize(const std::string& model, float x, float y, float z, float fx, float fy, float fz) {
  EntityModel::RequireFinite("FightCoin.Initialize", "the position or facing", {x, y, z, fx, fy, fz});
  GameObject* prefab = EntityModel::LoadTemplate(model);
  if (prefab == nullptr) {
    engine::Debug::LogError("Fightcoin.Initialize: game_model:" + model + " 为空");
    return;
  }
  // A second set-up replaces the first instance.
  if (GameObject* old = coin.get()) engine::Destroy(old);
  animator.reset();
  GameObject* instance = engine::Instantiate(prefab, Vector3(x, y, z), engine::QuaternionIdentity());
  coin = engine::Handle<GameObject>::From(instance);
  if (instance == nullptr) return;
  instance->transform()->set_eulerAngles(Vector3(fx, fy, fz));
  Attach();
  isFree = false;
}

void FightCoin::ReInit(float x, float y, float z, float fx, float fy, float fz) {
  EntityModel::RequireFinite("FightCoin.ReInit", "the position or facing", {x, y, z, fx, fy, fz});
  Attach();
  isFree = false;
  GameObject* object = coin.get();
  if (object == nullptr) return;
  object->transform()->set_position(Vector3(x, y, z));
  object->transform()->set_eulerAngles(Vector3(fx, fy, fz));
  object->SetActive(true);
}

void FightCoin::SetId(std::int32_t value) {
  id = value;
  EntityModel::RenameForId(coin.get(), value);
}

void FightCoin::SetPosition(float x, float y, float z) {
  EntityModel::RequireFinite("FightCoin.SetPosition", "the position", {x, y, z});
  if (GameObject* object = coin.get()) object->transform()->set_position(Vector3(x, y, z));
}

void FightCoin::SetEulerAngles(float x, float y, float z) {
  EntityModel::RequireFinite("FightCoin.SetEulerAngles", "the angles", {x, y, z});
  if (GameObject* object = coin.get()) object->transform()->set_eulerAngles(Vector3(x, y, z));
}

void FightCoin::SetScale(float x, float y, float z) {
  EntityModel::RequireFinite("FightCoin.SetScale", "the scale", {x, y, z});
  if (GameObject* object = coin.get()) object->transform()->set_localScale(Vector3(x, y, z));
}

Vector3 FightCoin::GetPosition() const {
  GameObject* object = coin.get();
  return object ? object->transform()->position() : Vector3(0.0f);
}

void FightCoin::SetActive(bool active) {
  if (GameObject* object = coin.get()) object->SetActive(active);
}

bool FightCoin::IsAvtive() const {
  GameObject* object = coin.get();
  return object != nullptr && object->activeSelf();
}

void FightCoin::PlayAnimation(const std::string& state) {
  Pickup::PlayAnimation("FightCoin", coin.get(), animator, state);
}

void FightCoin::SetSpeed(float value) {
  EntityModel::RequireFinite("FightCoin.SetSpeed", "the speed", {value});
  speed = value;
}

void FightCoin::SetAngleSpeed(float value) {
  EntityModel::RequireFinite("FightCoin.SetAngleSpeed", "the speed", {value});
  angleSpeed = value;
}

void FightCoin::DoJump(float ex, float ey, float ez, float duration, float power) {
  EntityModel::RequireFinite("FightCoin.DoJump", "the offset, duration or power", {ex, ey, ez, duration, power});
  auto jump = Pickup::Jump(coin.get(), Vector3(ex, ey, ez), duration, power);
  if (!jump) return;
  std::erase_if(jumps_, [](const std::weak_ptr<engine::Sequence>& j) {
    auto running = j.lock();
    return !running || !running->IsActive();
  });
  jumps_.push_back(jump);
  sequence = std::move(jump);
}

void FightCoin::MoveToTarget(GameObject* target, float, float, float, float delay) {
  EntityModel::RequireFinite("FightCoin.MoveToTarget", "the delay", {delay});
  if (coin.get() == nullptr) return;
  if (delay_) delay_->Kill(false);
  delay_.reset();
  if (target == nullptr) {
    moveTarget.reset();
    return;
  }
  engine::Handle<GameObject> aim = engine::Handle<GameObject>::From(target);
  delay_ = Pickup::Delay(delay, [this, aim] {
    delay_.reset();
    if (sequence) sequence->Kill(false);
    moveTarget = aim;
    GameObject* object = coin.get();
    GameObject* goal = aim.get();
    if (object != nullptr && goal != nullptr) speed = Pickup::FlightSpeed(object, goal, flyTime);
  });
}

void FightCoin::Step() {
  GameObject* object = coin.get();
  GameObject* goal = moveTarget.get();
  if (object == nullptr || goal == nullptr) return;
  Pickup::Home(object, goal, speed, lifeTime);
  if (engine::math::Distance(goal->transform()->position(), object->transform()->position()) < release_dis) Dispose();
}

void FightCoin::Dispose() {
  isFree = true;
  SetActive(false);
  moveTarget.reset();
  lifeTime = 0.0f;
  Detach();
  KillTweens();
}
