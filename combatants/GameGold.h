#pragma once
// A gold object's collection: when a collider on the layer "Player" enters the gold's trigger,
// onTriggerEffect is shown, the gold's object hidden, and "callback_gold"(Count) called; a
// missing or failing callback is ignored. Colliders on other layers are ignored.

#include <cstdint>

#include "engine/core/behaviour.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"

class GameGold : public engine::ScriptBehaviour {
public:
  GameGold() { messages_ = 0; }
  const char* TypeName() const override { return "GameGold"; }

  engine::Handle<engine::GameObject> onTriggerEffect;
  std::int32_t Count = 0;
  // The layer "Player", shared by every instance; -1 until an instance finds it.
  static inline std::int32_t Player = -1;

  static void RegisterType();

protected:
  void Awake() override;
  void OnTriggerEnter(engine::Collider* other) override;
};
