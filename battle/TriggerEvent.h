#pragma once
// The collision relay on the objects that carry a battle entity's trigger colliders: it carries
// the owning entity's id for whoever touches the collider, and forwards the physics messages of
// its object to the handlers the owner installs. It filters and throttles nothing, except that a
// character controller's hits on objects tagged "Ground" are never forwarded. An empty handler
// makes its message a no-op. A handler may replace or clear itself while it runs.

#include <cstdint>
#include <functional>

#include "engine/core/behaviour.h"

namespace engine {
class Collider;
struct ControllerColliderHit;
}  // namespace engine

class TriggerEvent : public engine::ScriptBehaviour {
public:
  using ColliderAction = std::function<void(engine::Collider* other)>;
  using HitAction = std::function<void(const engine::ControllerColliderHit& hit)>;

  TriggerEvent();
  const char* TypeName() const override { return "TriggerEvent"; }

  // The owning entity's id (combatant, obstacle or projectile); 0 until the owner sets it.
  std::int32_t id = 0;
  // Kept for the owners and scripts; the relay forwards every stay whatever it says.
  float TriggerStayInterval = 1.0f;
  float lastStayTime = 0.0f;
  ColliderAction onEnterAction;
  ColliderAction onStayAction;  // at every fixed step while the overlap lasts
  ColliderAction onExitAction;
  HitAction onHitAction;

  // Registers the component type (idempotent).
  static void RegisterType();

protected:
  void OnTriggerEnter(engine::Collider* other) override;
  void OnTriggerStay(engine::Collider* other) override;
  void OnTriggerExit(engine::Collider* other) override;
  void OnControllerColliderHit(const engine::ControllerColliderHit& hit) override;
};
