#include "battle/BattleFolder.h"

#include "battle/EffectConfig.h"
#include "battle/FightManager.h"
#include "battle/TriggerEvent.h"
#include "battle/lua_FightManager.h"

namespace {

void RegisterTypes() { TriggerEvent::RegisterType(); }

void BindScripts(engine::lua::LuaState& state) {
  BindBattleCoreClasses(state);
  BindFightManager(state);
  BindFightManagerEntities(state);
  BindFightManagerHall(state);
}

void Reset() {
  FightManager::ResetForTests();
  // Never cleared in the game; tests start from no counts.
  EffectConfig::ClearCountForTests();
}

}  // namespace

const SystemFolder& BattleFolder() {
  static const SystemFolder folder{"battle", &RegisterTypes, &BindScripts, nullptr, &Reset};
  return folder;
}
