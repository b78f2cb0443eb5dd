/*
 * Runs a reusable coin that homes in on a target and is released on arrival. Initialize or ReInit
 * hooks Step into GameLoop::onUpdate, MoveToTarget schedules the flight, and Step moves the coin
 * until Dispose unhooks it.
 */
#include "combatants/FightCoin.h"

#include "combatants/EntityModel.h"
#include "engine/core/instantiate.h"
#include "host/GameLoop.h"

using engine::GameObject;
using engine::Vector3;

FightCoin::~FightCoin() {
  // The loop holds this object's address, so the hook goes first.
  Detach();
  KillTweens();
  if (GameObject* object = body.get()) engine::Destroy(object);
}

void FightCoin::Attach() {
  // Repeated ReInit calls must not make Step run twice per update.
  if (attached_) return;
  GameLoop::onUpdate.Attach(this, &FightCoin::Step);
  attached_ = true;
}

void FightCoin::Detach() {
  if (!attached_) return;
  GameLoop::onUpdate.Detach(this, &FightCoin::Step);
  attached_ = false;
}

void FightCoin::Initialize(const std::string& model, float x, float y, float z, float fx, float fy, float fz) {
  RequireFinite("Initialize", "the position or facing", {x, y, z, fx, fy, fz});
  GameObject* instance = Spawn(model, Vector3(x, y, z), "Fightcoin");
  // A failed spawn leaves the coin unhooked and isFree unchanged.
  if (instance == nullptr) return;
  instance->transform()->set_eulerAngles(Vector3(fx, fy, fz));
  Attach();
  isFree = false;
}

void FightCoin::ReInit(float x, float y, float z, float fx, float fy, float fz) {
  RequireFinite("ReInit", "the position or facing", {x, y, z, fx, fy, fz});
  Attach();
  isFree = false;
  GameObject* object = body.get();
  if (object == nullptr) return;
  object->transform()->set_position(Vector3(x, y, z));
  object->transform()->set_eulerAngles(Vector3(fx, fy, fz));
  object->SetActive(true);
}

void FightCoin::SetId(std::int32_t value) {
  id = value;
  EntityModel::RenameForId(body.get(), value);
}

void FightCoin::SetAngleSpeed(float value) {
  RequireFinite("SetAngleSpeed", "the speed", {value});
  angleSpeed = value;
}

void FightCoin::MoveToTarget(GameObject* target, float, float, float, float delay) {
  RequireFinite("MoveToTarget", "the delay", {delay});
  if (body.get() == nullptr) return;
  // A null target calls off the flight, including one still waiting for its delay.
  if (target == nullptr) {
    CancelHoming();
    moveTarget.reset();
    return;
  }
  ScheduleHoming(target, delay);
}

void FightCoin::Step() {
  GameObject* object = body.get();
  GameObject* goal = moveTarget.get();
  if (object == nullptr || goal == nullptr) return;
  Pickup::Home(object, goal, speed, lifeTime);
  // Measured after the move, so the coin is released in the same update it arrives. Dispose then
  // detaches Step while onUpdate is still calling it.
  if (engine::math::Distance(goal->transform()->position(), object->transform()->position()) < release_dis) Dispose();
}

void FightCoin::Dispose() {
  PickupBody::Dispose();
  // ReInit attaches again when the coin is reused.
  Detach();
}
