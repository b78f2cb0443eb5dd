#include "battle/TriggerEvent.h"

#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/physics/character_controller.h"

namespace {

// The handler is called through a copy: it may replace or clear the relay's own while it runs.
template <class Action, class Arg>
void Relay(const Action& action, const Arg& arg) {
  if (!action) return;
  Action call = action;
  call(arg);
}

}  // namespace

TriggerEvent::TriggerEvent() {
  messages_ = kTriggerStay;  // no per-frame work: physics messages only
}

void TriggerEvent::RegisterType() {
  engine::ComponentRegistry::Register<TriggerEvent>("TriggerEvent")
      .Field("id", &TriggerEvent::id)
      .Field("TriggerStayInterval", &TriggerEvent::TriggerStayInterval)
      .Field("lastStayTime", &TriggerEvent::lastStayTime);
}

void TriggerEvent::OnTriggerEnter(engine::Collider* other) { Relay(onEnterAction, other); }

void TriggerEvent::OnTriggerStay(engine::Collider* other) { Relay(onStayAction, other); }

void TriggerEvent::OnTriggerExit(engine::Collider* other) { Relay(onExitAction, other); }

void TriggerEvent::OnControllerColliderHit(const engine::ControllerColliderHit& hit) {
  // The tag is read from the hit object as it is now: nothing about colliders is remembered.
  if (hit.gameObject != nullptr && hit.gameObject->CompareTag("Ground")) return;
  Relay(onHitAction, hit);
}
