// The director's queries that read FightMember's members; this library is above the entity
// folders, so their callers below use them through the director's header only.

#include "battle/FightManager.h"

#include "battle/MemberQueries.h"
#include "combatants/FightMember.h"

int FightManager::GetMonsterCount() const { return battle::MonsterCount(MemberDict); }

engine::GameObject* FightManager::GetMemberHandingNode(int memberId, const std::string& node) const {
  return battle::MemberHandingNode(MemberDict, memberId, node);
}
