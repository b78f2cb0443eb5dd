/*
 * Bundles the battle's set-up steps into one record of callbacks: registering types, binding
 * script operations and resetting state for tests. Nothing here runs them; that is up to the
 * holder of the record.
 */
#include "battle/BattleFolder.h"

#include "battle/EffectConfig.h"
#include "battle/FightManager.h"
#include "battle/LinkData.h"
#include "battle/ObstacleMap.h"
#include "battle/RandomMap.h"
#include "battle/TriggerEvent.h"
#include "battle/lua_FightManager.h"

namespace {

void RegisterTypes() {
  TriggerEvent::RegisterType();
  ObstacleMap::RegisterType();
  LinkData::RegisterType();
}

void BindScripts(engine::lua::LuaState& state) {
  BindBattleCoreClasses(state);
  BindFightManager(state);
  BindFightManagerEntities(state);
  BindFightManagerScene(state);
  BindFightManagerGrid(state);
  BindFightManagerSpatial(state);
  BindFightManagerHall(state);
  BindFightManagerObjects(state);
  BindFightManagerLink(state);
}

void Reset() {
  FightManager::ResetForTests();
  RandomMap::ResetForTests();
  // Never cleared in the game; tests start from no counts.
  EffectConfig::ClearCountForTests();
}

}  // namespace

// The static record is built on the first call and lives until exit, so callers may keep the
// reference.
const SystemFolder& BattleFolder() {
  static const SystemFolder folder{"battle", &RegisterTypes, &BindScripts, nullptr, &Reset};
  return folder;
}
