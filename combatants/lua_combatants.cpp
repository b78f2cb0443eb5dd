// Script face of the battle entities. Entities reach the scripts as shared objects (the
// director's create operations return them): a disposed entity stays usable and answers
// without engine object.

#include "combatants/lua_combatants.h"

#include <cstdint>
#include <string>
#include <vector>

#include "combatants/FightEffect.h"
#include "combatants/FightMember.h"
#include "combatants/FightObstacle.h"
#include "combatants/lua_Vector3.h"
#include "engine/lua/class_builder.h"

void BindCombatants(engine::lua::LuaState& state) {
  using engine::GameObject;
  using engine::lua::ClassBuilder;

  ClassBuilder<FightMember>(state, "FightMember")
      // FightMember.New(): a combatant without model, owned by the script
      .Constructor<>()
      // member:GetMemberId() -> id
      .Method("GetMemberId", &FightMember::GetMemberId)
      // member:GetGameObject() -> the model, or nil
      .Method("GetGameObject", &FightMember::GetGameObject)
      .Method("SetBoss", &FightMember::SetBoss)
      .Method("SetAttackRange", &FightMember::SetAttackRange)
      .Method("GetAttackRange", &FightMember::GetAttackRange)
      .Method("SetSpeed", &FightMember::SetSpeed)
      .Method("SetPosition", &FightMember::SetPosition)
      .Method("SetScale", &FightMember::SetScale)
      .Method("SetFace", &FightMember::SetFace)
      .Method("GetPosition", &FightMember::GetPosition)
      .Method("GetBodyPosition", &FightMember::GetBodyPosition)
      .Method("GetCenterPosition", &FightMember::GetCenterPosition)
      .Method("GetHeightPosition", &FightMember::GetHeightPosition)
      .Method("GetRotation", &FightMember::GetRotation)
      .Method("SetRotation", &FightMember::SetRotation)
      .Method("GetForward", &FightMember::GetForward)
      .Method("GetRight", &FightMember::GetRight)
      .Method("GetForwarPoint", &FightMember::GetForwarPoint)
      .Method("GetPosToMemberEuler", &FightMember::GetPosToMemberEuler)
      .Method("GetChildPosition", &FightMember::GetChildPosition)
      .Method("GetBodyBoundsSize", &FightMember::GetBodyBoundsSize)
      .Method("GetMemberChild", &FightMember::GetMemberChild)
      .Method("IsActive", &FightMember::IsActive)
      .Method("SetActive", &FightMember::SetActive)
      .Method("SetShadowListObject", &FightMember::SetShadowListObject)
      .Method("Initialize", &FightMember::Initialize)
      .Method("resetModel", &FightMember::resetModel)
      .Method("Dispose", &FightMember::Dispose)
      .Method("AddChild", &FightMember::AddChild)
      .Method("RemoveChild", &FightMember::RemoveChild)
      .Method("CreateModel", &FightMember::CreateModel)
      .Method("SetModelActive", &FightMember::SetModelActive)
      .Method("CreateNode", &FightMember::CreateNode)
      .Method("SetNodeActive", &FightMember::SetNodeActive)
      .Method("SetNpcFlag", &FightMember::SetNpcFlag)
      .Method("CreatLight", &FightMember::CreatLight)
      .Method("UpdateAroundChild", &FightMember::UpdateAroundChild)
      .Method("Release", &FightMember::Release)
      .Method("SetDie", &FightMember::SetDie)
      .Method("FireBullet", &FightMember::FireBullet)
      .Property("isBoss", &FightMember::isBoss)
      .Property("isNpc", &FightMember::isNpc)
      .Property("miracleHandingNodeIndex", &FightMember::miracleHandingNodeIndex)
      .Property("id", [](const FightMember& m) { return m.id; })
      .Property("member", [](const FightMember& m) { return m.member.get(); })
      .Commit();

  ClassBuilder<FightEffect>(state, "FightEffect")
      .Constructor<>()
      .Method("Initialize", static_cast<void (FightEffect::*)(const std::string&, float, float, float, float, float, float,
                                                              const std::string&)>(&FightEffect::Initialize))
      .Method("Initialize", static_cast<void (FightEffect::*)(const std::string&, GameObject*, float, float, float, float,
                                                              float, float, float, const std::string&)>(
                                &FightEffect::Initialize))
      .Method("SetId", &FightEffect::SetId)
      .Method("GetId", &FightEffect::GetId)
      .Method("Play", &FightEffect::Play)
      .Method("IsPlaying", &FightEffect::IsPlaying)
      .Method("Pause", &FightEffect::Pause)
      .Method("Stop", &FightEffect::Stop)
      .Method("setAutoRelease", &FightEffect::setAutoRelease)
      .Method("getDeleteTime", &FightEffect::getDeleteTime)
      .Method("SetParent", &FightEffect::SetParent)
      .Method("SetPosition", &FightEffect::SetPosition)
      .Method("SetLocalPosition", &FightEffect::SetLocalPosition)
      .Method("SetEuler", &FightEffect::SetEuler)
      .Method("SetLocalEuler", &FightEffect::SetLocalEuler)
      .Method("SetScale", &FightEffect::SetScale)
      .Method("NewSetScale", &FightEffect::NewSetScale)
      .Method("GetPosition", &FightEffect::GetPosition)
      .Method("SetActive", &FightEffect::SetActive)
      .Method("IsAvtive", &FightEffect::IsAvtive)
      .Method("GetGameObject", &FightEffect::GetGameObject)
      .Method("Remove", &FightEffect::Remove)
      .Method("Dispose", &FightEffect::Dispose)
      .Commit();

  ClassBuilder<FightObstacle>(state, "FightObstacle")
      .Constructor<>()
      .Method("Initialize", &FightObstacle::Initialize)
      .Method("InitializeCustom", &FightObstacle::InitializeCustom)
      .Method("SetPosition", &FightObstacle::SetPosition)
      .Method("SetEulerAngles", &FightObstacle::SetEulerAngles)
      .Method("SetLocalEuler", &FightObstacle::SetLocalEuler)
      .Method("SetScale", &FightObstacle::SetScale)
      .Method("GetPosition", &FightObstacle::GetPosition)
      .Method("GetGameObject", &FightObstacle::GetGameObject)
      .Method("GetId", &FightObstacle::GetId)
      .Method("SetActive", &FightObstacle::SetActive)
      .Method("IsAvtive", &FightObstacle::IsAvtive)
      .Method("SetTrigger", &FightObstacle::SetTrigger)
      .Method("PlayAnimation", &FightObstacle::PlayAnimation)
      .Method("ChangeTag", &FightObstacle::ChangeTag)
      .Method("ChangeLayer", &FightObstacle::ChangeLayer)
      .Method("GetColliderRect", &FightObstacle::GetColliderRect)
      .Method("OnTriggerEnter", [](FightObstacle&, engine::Object*) {})
      .Method("Dispose", &FightObstacle::Dispose)
      .Commit();
}
