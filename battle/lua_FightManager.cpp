#include "battle/lua_FightManager.h"

#include <cstdint>

#include "battle/FightManager.h"
#include "battle/lua_FightManager_entities.h"
#include "combatants/FightMember.h"
#include "engine/lua/class_builder.h"
#include "host/APP.h"

void BindFightManager(engine::lua::LuaState& state) {
  engine::lua::ClassBuilder<FightManager>(state, "FightManager")
      .LivesForever()
      // FightManager.GetInstance() -> the director
      .Static("GetInstance", &FightManager::GetInstance)
      // fm:GetFightMember(id) -> FightMember or nil
      .Method("GetFightMember",
              [](FightManager& fm, std::int32_t id) {
                auto it = fm.MemberDict.find(id);
                return it == fm.MemberDict.end() ? nullptr : it->second;
              })
      // fm:EffectConfig(json): replaces the play-throttle rules
      .Method("EffectConfig", &FightManager::LoadEffectConfig)
      .Commit();
  // APP.FightManager -> the director
  engine::lua::ClassBuilder<APP>(state, "APP").StaticProperty("FightManager", &FightManager::GetInstance).Commit();
  BindFightManagerEntities(state);
}
