#include "battle/BattleFolder.h"

#include "battle/FightManager.h"
#include "battle/lua_FightManager.h"

namespace {

void Reset() {
  if (FightManager::HasInstance()) FightManager::GetInstance()->Release();
  FightManager::ResetForTests();
}

}  // namespace

const SystemFolder& BattleFolder() {
  static const SystemFolder folder{"battle", nullptr, &BindFightManager, nullptr, &Reset};
  return folder;
}
