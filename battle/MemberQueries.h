#pragma once
// The director's combatant queries as templates over the combatant type, so that this library
// needs no complete FightMember: battle/FightManager_queries.cpp (above the entity folders)
// instantiates them for FightMember. A combatant gives `IsActive()` and its model `member` (a
// handle, shared or plain pointer to the scene object).

#include <map>
#include <memory>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/script_error.h"
#include "host/SceneObjectHelper.h"

namespace battle {

inline engine::GameObject* ModelObject(engine::GameObject* model) { return model; }
inline engine::GameObject* ModelObject(const engine::Handle<engine::GameObject>& model) { return model.get(); }
inline engine::GameObject* ModelObject(const std::shared_ptr<engine::GameObject>& model) {
  return model && !model->IsDestroyed() ? model.get() : nullptr;
}

template <class Member>
int MonsterCount(const std::map<int, std::shared_ptr<Member>>& members) {
  int active = 0;
  for (const auto& entry : members)
    if (entry.second && entry.second->IsActive()) ++active;
  return active > 0 ? active - 1 : 0;
}

template <class Member>
engine::GameObject* MemberHandingNode(const std::map<int, std::shared_ptr<Member>>& members, int memberId,
                                      const std::string& node) {
  if (node.empty() || node == "none") return nullptr;
  const auto it = members.find(memberId);
  if (it == members.end() || !it->second)
    throw engine::ScriptError("GetMemberHandingNode: no combatant under id " + std::to_string(memberId));
  engine::GameObject* model = ModelObject(it->second->member);
  if (model == nullptr)
    throw engine::ScriptError("GetMemberHandingNode: combatant " + std::to_string(memberId) + " has no model");
  return SceneObjectHelper::GetGameObject(model, node);
}

}  // namespace battle
