// Script face of the projectile. Projectiles reach the scripts as shared objects (the director's
// CreateFightBullet and GetFightBullet return them); a disposed one stays usable.

#include "projectiles/lua_projectiles.h"

#include "combatants/FightEffect.h"
#include "combatants/lua_Vector3.h"
#include "engine/lua/class_builder.h"
#include "projectiles/FightBullet.h"

// Publishes FightBullet to a script state as a single class, built by one chain of calls that ends
// in Commit. Most entries pair a script name with a pointer to the C++ method, so a script call
// lands directly on the projectile object, with the arguments in the order of the C++ signature.
// Lambdas stand in where an overload has to be picked, a field is read or loose numbers must be
// packed into vectors. The groups follow a projectile's use: setup and placement, movement and
// flight patterns, beams, then chains and area hits. The binding itself holds no state.
void BindProjectiles(engine::lua::LuaState& state) {
  using engine::Vector3;
  // The quoted names are what scripts write, so a C++ method can be renamed by changing its
  // pointer alone, while changing a string breaks the scripts that use it. Names that look alike
  // are separate entries with their own methods, such as MoveLine and MoveLine1, or move_to_target
  // and MoveToTarget. The id is given a getter and no setter. SetPosition is overloaded in C++,
  // where a bare method pointer would be ambiguous, so two lambdas pick the form and the vector
  // one has its own script name. A changed parameter list in C++ changes the script call too. New
  // entries belong before Commit.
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
      // Flight patterns (docs/scripting.md lists their arguments).
      .Method("MoveLine1", &FightBullet::MoveLine1)
      .Method("MovePingpong", &FightBullet::MovePingpong)
      .Method("ButtleCurve", &FightBullet::ButtleCurve)
      .Method("BulletAcceleration", &FightBullet::BulletAcceleration)
      .Method("TryBoundMove", &FightBullet::TryBoundMove)
      .Method("MoveSCurve", &FightBullet::MoveSCurve)
      .Method("ButtleMove", &FightBullet::ButtleMove)
      .Method("MoveCurve", &FightBullet::MoveCurve)
      .Method("Refreshen", &FightBullet::Refreshen)
      // Beams and lasers.
      .Method("JinglongBoss", &FightBullet::JinglongBoss)
      .Method("JinglongBoss2", &FightBullet::JinglongBoss2)
      .Method("JinglongBoss1", &FightBullet::JinglongBoss1)
      .Method("BingyuSkill7", &FightBullet::BingyuSkill7)
      .Method("BingyuSkill6", &FightBullet::BingyuSkill6)
      .Method("PlayLaseEffect", &FightBullet::PlayLaseEffect)
      .Method("CreateLase", &FightBullet::CreateLase)
      .Method("Release", &FightBullet::Release)
      .Method("ReleaseLase", &FightBullet::ReleaseLase)
      // Chains and area hits; b:ElectricShockTarget({id, id, ...})
      .Method("ElectricShockTarget", &FightBullet::ElectricShockTarget)
      .Method("ElectricShockOneTarget", &FightBullet::ElectricShockOneTarget)
      .Method("TenmanAttack", &FightBullet::TenmanAttack)
      // FightBullet.InTrigon(px, py, pz, cx, cy, cz, lx, ly, lz, rx, ry, rz)
      .Static("InTrigon", [](float px, float py, float pz, float cx, float cy, float cz, float lx, float ly, float lz,
                             float rx, float ry, float rz) {
        // Packs twelve loose numbers into four points in the order p, c, l, r, and needs no
        // projectile to be called on. All of them are plain floats, so a swapped pair would still
        // compile and only show in the result; keep this order in step with the parameter list.
        // The call InTrigon(1,0,1, 0,0,0, -2,0,3, 2,0,3) passes p as (1,0,1), c as (0,0,0), l as
        // (-2,0,3) and r as (2,0,3).
        return FightBullet::InTrigon(Vector3(px, py, pz), Vector3(cx, cy, cz), Vector3(lx, ly, lz), Vector3(rx, ry, rz));
      })
      .Commit();
}
