#pragma once
// A pickup of a battle: moves like a coin (jump, delayed homing) but has no step of its own, the
// scripts call Update each frame, and it never frees itself. The director lists pickups and drops
// them from the list at the teardown without disposing them. Shared with the scripts.

#include <cstdint>
#include <string>

#include "combatants/Pickup.h"

class FightProp : public PickupBody {
public:
  FightProp() : PickupBody("FightProp") {}

  // Instantiates the template at (x, y, z), unturned, not renamed. Missing template:
  // "FightProp.Initialize: game_model:<path> 为空" and no object.
  void Initialize(const std::string& model, float x, float y, float z);
  // Placed, shown, in use.
  void ReInit(float x, float y, float z);
  void SetId(std::int32_t value) { id = value; }
  std::int32_t GetId() const { return id; }

  // After `delay` seconds the jump is killed and the target taken (a null target then clears
  // it); speed covers the distance in flyTime. A new call replaces a pending delay.
  void MoveToTarget(engine::GameObject* target, float ox, float oy, float oz, float delay);
  // The homing step, called by the scripts; there is no release.
  void Update();
};
