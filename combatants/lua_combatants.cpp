// Script face of the battle entities. Entities reach the scripts as shared objects (the
// director's create operations return them): a disposed entity stays usable and answers
// without engine object.

#include "combatants/lua_combatants.h"

#include <cstdint>
#include <string>
#include <vector>

#include "combatants/FightCoin.h"
#include "combatants/FightEffect.h"
#include "combatants/FightMember.h"
#include "combatants/FightObstacle.h"
#include "combatants/FightProp.h"
#include "combatants/lua_Vector3.h"
#include "engine/lua/class_builder.h"

// Binds the five classes one after another, each as one chain that ends in Commit; new entries
// belong before that call. The quoted string is the name scripts use and is independent of the C++
// member beside it. Renaming a member breaks the build here, but changing a string compiles and
// breaks only the scripts that use it, so spellings such as "IsAvtive", "GetForwarPoint" and
// "CreatLight" have to stay as they are. lua_Vector3.h must be included above, because a
// RecordFields specialisation has to be declared before a binding first needs it.
void BindCombatants(engine::lua::LuaState& state) {
  using engine::GameObject;
  using engine::lua::ClassBuilder;

  // Registers member pointers directly, so the parameters a script must pass follow from the
  // FightMember declarations, and a changed signature changes the script call without any edit
  // here. "isBoss", "isNpc" and "miracleHandingNodeIndex" are bound to the fields themselves. "id"
  // and "member" go through lambdas that take a const FightMember, so reading them cannot alter
  // the entity. "member" hands out the raw pointer from get() and passes on no ownership: a script
  // that keeps the result does not keep the object alive through it.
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

  // Initialize is overloaded, and the address of an overloaded method is ambiguous, so each
  // static_cast names the exact signature to bind. Both go in under the same script name. The
  // first form takes a string, six floats and a string, eight arguments in all. The second puts a
  // GameObject after the first string and takes seven floats, ten arguments in all. If either
  // overload changes its parameters, its cast must change with it, or the build fails. The effect
  // has no properties here: scripts read its state through methods such as GetId, IsPlaying and
  // getDeleteTime.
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

  // The two ways to set up an obstacle have separate names, Initialize and InitializeCustom, so no
  // casts are needed to tell them apart. "OnTriggerEnter" is bound to an empty lambda instead of a
  // FightObstacle method: the name stays callable from scripts with an object as argument, and the
  // call changes nothing. As with FightEffect there are no properties, so the id is read with
  // GetId and the active state with IsAvtive.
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

  // The five properties are lambdas over a const FightCoin, so they only read. Changes go through
  // methods instead: SetId for "id", SetSpeed for "speed". There is no GetId, which makes the "id"
  // property the script's way to read the id, unlike FightProp. "moveTarget" returns the raw
  // pointer behind the coin's reference and does not extend the target's life. Arguments are
  // matched by position: coin:DoJump(3, 0, 4, 0.5, 2) passes 0.5 as the duration and 2 as the
  // power.
  ClassBuilder<FightCoin>(state, "FightCoin")
      // FightCoin.New(): a coin without object, owned by the script
      .Constructor<>()
      // coin:Initialize(model, x, y, z, fx, fy, fz)
      .Method("Initialize", &FightCoin::Initialize)
      .Method("ReInit", &FightCoin::ReInit)
      .Method("SetId", &FightCoin::SetId)
      .Method("CheckIsFree", &FightCoin::CheckIsFree)
      .Method("SetPosition", &FightCoin::SetPosition)
      .Method("SetEulerAngles", &FightCoin::SetEulerAngles)
      .Method("SetScale", &FightCoin::SetScale)
      .Method("GetPosition", &FightCoin::GetPosition)
      .Method("GetGameObject", &FightCoin::GetGameObject)
      .Method("SetActive", &FightCoin::SetActive)
      .Method("IsAvtive", &FightCoin::IsAvtive)
      .Method("PlayAnimation", &FightCoin::PlayAnimation)
      .Method("SetSpeed", &FightCoin::SetSpeed)
      .Method("SetAngleSpeed", &FightCoin::SetAngleSpeed)
      // coin:DoJump(ex, ey, ez, duration, power)
      .Method("DoJump", &FightCoin::DoJump)
      // coin:MoveToTarget(target or nil, ox, oy, oz, delay)
      .Method("MoveToTarget", &FightCoin::MoveToTarget)
      .Method("Dispose", &FightCoin::Dispose)
      .Property("id", [](const FightCoin& c) { return c.id; })
      .Property("isFree", [](const FightCoin& c) { return c.isFree; })
      .Property("speed", [](const FightCoin& c) { return c.speed; })
      .Property("lifeTime", [](const FightCoin& c) { return c.lifeTime; })
      .Property("moveTarget", [](const FightCoin& c) { return c.moveTarget.get(); })
      .Commit();

  // Close to the coin's binding but not interchangeable with it. The id is read with GetId and not
  // through a property, "isFree" is the only property, and there is no SetAngleSpeed. Update is
  // bound here and not for the coin, so a script can advance a prop's homing itself, one step per
  // call. A script that handles coins and props with the same code has to keep to the names both
  // classes share, such as Initialize, ReInit, CheckIsFree, DoJump, MoveToTarget and Dispose.
  ClassBuilder<FightProp>(state, "FightProp")
      .Constructor<>()
      // prop:Initialize(model, x, y, z)
      .Method("Initialize", &FightProp::Initialize)
      .Method("ReInit", &FightProp::ReInit)
      .Method("SetId", &FightProp::SetId)
      .Method("GetId", &FightProp::GetId)
      .Method("CheckIsFree", &FightProp::CheckIsFree)
      .Method("SetPosition", &FightProp::SetPosition)
      .Method("SetEulerAngles", &FightProp::SetEulerAngles)
      .Method("SetScale", &FightProp::SetScale)
      .Method("GetPosition", &FightProp::GetPosition)
      .Method("GetGameObject", &FightProp::GetGameObject)
      .Method("SetActive", &FightProp::SetActive)
      .Method("IsAvtive", &FightProp::IsAvtive)
      .Method("PlayAnimation", &FightProp::PlayAnimation)
      .Method("SetSpeed", &FightProp::SetSpeed)
      .Method("DoJump", &FightProp::DoJump)
      .Method("MoveToTarget", &FightProp::MoveToTarget)
      // prop:Update(): one homing step
      .Method("Update", &FightProp::Update)
      .Method("Dispose", &FightProp::Dispose)
      .Property("isFree", [](const FightProp& p) { return p.isFree; })
      .Commit();
}
