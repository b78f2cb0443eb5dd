// Script face of the director's entity operations, added to the class FightManager. The create
// operations give the scripts a share of the new entity.

#include "battle/lua_FightManager_entities.h"

#include "battle/FightManager.h"
#include "combatants/FightCoin.h"
#include "combatants/FightEffect.h"
#include "combatants/FightMember.h"
#include "combatants/FightObstacle.h"
#include "combatants/FightProp.h"
#include "engine/lua/class_builder.h"
#include "projectiles/FightBullet.h"

void BindFightManagerEntities(engine::lua::LuaState& state) {
  engine::lua::ClassBuilder<FightManager>(state, "FightManager")
      .LivesForever()
      // fm:CreateFightMember(id, model, x, y, z, fx, fy, fz) -> FightMember
      .Method("CreateFightMember", &FightManager::CreateFightMember)
      // fm:CreateFightEffect(model, x, y, z, fx, fy, fz, state) -> FightEffect
      .Method("CreateFightEffect", &FightManager::CreateFightEffect)
      .Method("CreateCameraEffect", &FightManager::CreateCameraEffect)
      .Method("CreateLoopEffect", &FightManager::CreateLoopEffect)
      .Method("StopLoopEffect", &FightManager::StopLoopEffect)
      .Method("CreateFightObstacle", &FightManager::CreateFightObstacle)
      .Method("CreateCustomFightObstacle", &FightManager::CreateCustomFightObstacle)
      .Method("CreateTriggerObstacle", &FightManager::CreateTriggerObstacle)
      // fm:CreateFightBullet(id, model, memberId, speed, node, rx, ry, rz, ox, oy, oz) -> FightBullet
      .Method("CreateFightBullet", &FightManager::CreateFightBullet)
      // fm:GetFightBullet(id) -> FightBullet or nil
      .Method("GetFightBullet", &FightManager::GetFightBullet)
      .Method("DelFightBullet", &FightManager::DelFightBullet)
      .Method("DelFightMember", &FightManager::DelFightMember)
      .Method("DelFightObstacle", &FightManager::DelFightObstacle)
      .Method("DelFightEffect", &FightManager::DelFightEffect)
      // fm:CreateFightCoin(model, x, y, z, fx, fy, fz) -> FightCoin (pooled)
      .Method("CreateFightCoin", &FightManager::CreateFightCoin)
      // fm:CreateFightCoinModel(model, x, y, z, fx, fy, fz) -> FightCoin (unpooled, a fresh id)
      .Method("CreateFightCoinModel", &FightManager::CreateFightCoinModel)
      // fm:CreateFightProp(model, x, y, z) -> FightProp
      .Method("CreateFightProp", &FightManager::CreateFightProp)
      .Method("PreloadHide", &FightManager::PreloadHide)
      // fm:OnDied(model) -> true when the model has a "Ragdoll" description and fell as a ragdoll
      .Method("OnDied", &FightManager::OnDied)
      // fm:RestDied(model): out of ragdoll mode, its physics components removed
      .Method("RestDied", &FightManager::RestDied)
      .Method("Release", &FightManager::Release)
      .Commit();
}
