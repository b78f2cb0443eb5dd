/*
 * Describes the combatants code to the host in one SystemFolder record: type registration, script
 * binding and a reset that puts GameGold::Player back to -1.
 */
#include "combatants/CombatantsFolder.h"

#include "combatants/AnimatorHooks.h"
#include "combatants/GameGold.h"
#include "combatants/GoldRandom.h"
#include "combatants/ObstacleCreator.h"
#include "combatants/ProjectLayers.h"
#include "combatants/RagdollAsset.h"
#include "combatants/VisbleEvent.h"
#include "combatants/lua_combatants.h"

namespace {

void RegisterTypes() {
  ProjectLayers::Name();
  VisbleEvent::RegisterType();
  RegisterAnimatorHooks();
  ObstacleCreator::RegisterType();
  GameGold::RegisterType();
  GoldRandom::RegisterType();
  RagdollAsset::RegisterType();
}

void Reset() { GameGold::Player = -1; }

}  // namespace

const SystemFolder& CombatantsFolder() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const SystemFolder folder{"combatants", &RegisterTypes, &BindCombatants, nullptr, &Reset};
  return folder;
}
