/*
 * Lets gold be collected by touch: a collider on the player's layer shows the effect, hides the
 * gold and passes Count to the script callback.
 */
#include "combatants/GameGold.h"

#include <exception>

#include "engine/core/component_registry.h"
#include "engine/core/layers.h"
#include "engine/physics/colliders.h"
#include "host/EventManager.h"
#include "host/EventNames.h"

void GameGold::RegisterType() {
  engine::ComponentRegistry::Register<GameGold>("GameGold")
      .Field("onTriggerEffect", &GameGold::onTriggerEffect)
      .Field("Count", &GameGold::Count);
}

// -1 means the layer has not been found yet; OnTriggerEnter ignores touches until it is.
void GameGold::Awake() {
  if (Player == -1) Player = engine::LayerMask::NameToLayer("Player");
}

void GameGold::OnTriggerEnter(engine::Collider* other) {
  if (Player < 0 || other == nullptr || other->IsDestroyed()) return;
  engine::GameObject* toucher = other->gameObject();
  if (toucher == nullptr || toucher->layer() != Player) return;
  if (engine::GameObject* effect = onTriggerEffect.get()) effect->SetActive(true);
  // Hidden before the script runs, so a failing callback still leaves the gold collected.
  gameObject()->SetActive(false);
  try {
    EventManager::LuaFunc callback = EventManager::GetInstance()->GetFunction(EventNames::CALLBACK_GOLD);
    callback.CallIfValid(static_cast<int>(Count));
  } catch (...) {
    // A failing collection callback is ignored.
  }
}
