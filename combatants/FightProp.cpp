/*
 * Spawns or reuses a pickup body and, once ScheduleHoming has set a target, moves it one homing
 * step per Update.
 */
#include "combatants/FightProp.h"

using engine::GameObject;
using engine::Vector3;

// A failed spawn leaves isFree as it was.
void FightProp::Initialize(const std::string& model, float x, float y, float z) {
  RequireFinite("Initialize", "the position", {x, y, z});
  if (Spawn(model, Vector3(x, y, z), "FightProp") == nullptr) return;
  isFree = false;
}

void FightProp::ReInit(float x, float y, float z) {
  RequireFinite("ReInit", "the position", {x, y, z});
  isFree = false;
  GameObject* object = body.get();
  if (object == nullptr) return;
  object->transform()->set_position(Vector3(x, y, z));
  object->SetActive(true);
}

// Only the target and delay are used; the three offsets are ignored.
void FightProp::MoveToTarget(GameObject* target, float, float, float, float delay) {
  RequireFinite("MoveToTarget", "the delay", {delay});
  if (body.get() == nullptr) return;
  ScheduleHoming(target, delay);
}

void FightProp::Update() {
  GameObject* object = body.get();
  GameObject* goal = moveTarget.get();
  // Does nothing until the delay has passed and a target is set.
  if (object == nullptr || goal == nullptr) return;
  Pickup::Home(object, goal, speed, lifeTime);
}
