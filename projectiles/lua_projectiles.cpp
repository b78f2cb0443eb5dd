// Script face of the projectile. Projectiles reach the scripts as shared objects (the director's
// CreateFightBullet and GetFightBullet return them); a disposed one stays usable.

#include "projectiles/lua_projectiles.h"

#include "combatants/FightEffect.h"
#include "combatants/lua_Vector3.h"
#include "engine/lua/class_builder.h"
#include "projectiles/FightBullet.h"

void BindProjectiles(engine::lua::LuaState& state) {
  using engine::Vector3;
  engine::lua::ClassBuilder<FightBullet>(state, "FightBullet")
      .Constructor<>()
      .Property("id", [](const FightBullet& b) { return b.id; })
      .Method("Initialize", &FightBullet::Initialize)
      .Method("AfterInitBullet", &FightBullet::AfterInitBullet)
      .Method("ResetBullet", &FightBullet::ResetBullet)
      .Method("SetActive", &FightBullet::SetActive)
      .Method("Dispose", &FightBullet::Dispose)
      .Method("SetCanTrigger", &FightBullet::SetCanTrigger)
      .Method("SetTriggerStayInterval", &FightBullet::SetTriggerStayInterval)
      .Method("SetMemberId", &FightBullet::SetMemberId)
      .Method("AddEffect", &FightBullet::AddEffect)
      .Method("PlayAllEffect", &FightBullet::PlayAllEffect)
      .Method("AddHangEffect", &FightBullet::AddHangEffect)
      // b:SetPosition(x, y, z) or b:SetPosition({x =, y =, z =}) (the record form logs)
      .Method("SetPosition", [](FightBullet& b, float x, float y, float z) { b.SetPosition(x, y, z); })
      .Method("SetPositionVector", [](FightBullet& b, const Vector3& p) { b.SetPosition(p); })
      .Method("GetPosition", &FightBullet::GetPosition)
      .Method("SetEuler", &FightBullet::SetEuler)
      .Method("GetEuler", &FightBullet::GetEuler)
      .Method("AddEuler", &FightBullet::AddEuler)
      .Method("SetScale", &FightBullet::SetScale)
      .Method("GetScale", &FightBullet::GetScale)
      .Method("SetName", &FightBullet::SetName)
      .Method("toString", &FightBullet::toString)
      .Method("GetBullet", &FightBullet::GetBullet)
      .Method("GetBulletParentNode", &FightBullet::GetBulletParentNode)
      .Method("GetChild", &FightBullet::GetChild)
      .Method("IsAvtive", &FightBullet::IsAvtive)
      .Method("SetSceneFullName", &FightBullet::SetSceneFullName)
      .Method("SetDelayTime", &FightBullet::SetDelayTime)
      .Method("SetRotate", &FightBullet::SetRotate)
      .Method("SetDoRotate", &FightBullet::SetDoRotate)
      .Method("NodeSetDoRotate", &FightBullet::NodeSetDoRotate)
      .Method("SetColor", &FightBullet::SetColor)
      .Method("SetBulletColider", &FightBullet::SetBulletColider)
      .Method("PlayAnimation", &FightBullet::PlayAnimation)
      // b:Move(keyword, x, y, z): see docs/scripting.md for the keywords
      .Method("Move", &FightBullet::Move)
      .Method("SetBulletIsMove", &FightBullet::SetBulletIsMove)
      .Method("SetBulletSpeed", &FightBullet::SetBulletSpeed)
      .Method("TransverseMove", &FightBullet::TransverseMove)
      .Method("TrunBack", &FightBullet::TrunBack)
      .Method("SetBulletVerticalHeight", &FightBullet::SetBulletVerticalHeight)
      .Method("SetCanTrace", &FightBullet::SetCanTrace)
      .Method("SetEnemyId", &FightBullet::SetEnemyId)
      .Method("SetBulletFixedAngle", &FightBullet::SetBulletFixedAngle)
      .Method("SetIsStopCurve", &FightBullet::SetIsStopCurve)
      .Method("StopMoveCurve", &FightBullet::StopMoveCurve)
      .Method("MoveLine", &FightBullet::MoveLine)
      .Method("move_to_target", &FightBullet::move_to_target)
      .Method("MoveToTarget", &FightBullet::MoveToTarget)
      .Method("LookAtTarget", &FightBullet::LookAtTarget)
      .Method("MoveLookAtPosition", &FightBullet::MoveLookAtPosition)
      .Method("MoveLookAtTarget", &FightBullet::MoveLookAtTarget)
      .Method("ReboundBullet", &FightBullet::ReboundBullet)
      .Method("SetTransformToMember", &FightBullet::SetTransformToMember)
      .Method("SetBulletToForward", &FightBullet::SetBulletToForward)
      .Method("FixedBulletX", &FightBullet::FixedBulletX)
      .Commit();
}
