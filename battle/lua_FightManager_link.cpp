// Script face of the director's link jump, added to the class FightManager.

#include <string>

#include "battle/FightManager.h"
#include "battle/lua_FightManager.h"
#include "engine/core/game_object.h"
#include "engine/lua/class_builder.h"

void BindFightManagerLink(engine::lua::LuaState& state) {
  using engine::GameObject;
  engine::lua::ClassBuilder<FightManager>(state, "FightManager")
      .LivesForever()
      // fm:TriggerAttach(member, root, memberId, node, speed): true when the traversal started
      .Method("TriggerAttach",
              [](FightManager& fm, GameObject* member, GameObject* root, int memberId, const std::string& node,
                 float speed) { return fm.TriggerAttach(member, root, memberId, node, speed); })
      // fm:SetLianjieGold(object, flag)
      .Method("SetLianjieGold", [](FightManager&, GameObject* object, bool flag) { FightManager::SetLianjieGold(object, flag); });
}
