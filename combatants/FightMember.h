#pragma once
// One combatant of a battle: a plain object wrapping one instantiated model (its named nodes,
// components and attached objects), with a per-frame step on GameLoop::onUpdate. The director
// constructs it, files it under the scripts' id, calls Initialize and later Dispose; the scripts
// drive the rest. Shared with the scripts: a disposed combatant answers without engine object.
//
// Model contract: a template whose root carries a named-node table, an animator somewhere in
// its hierarchy (for roots tagged "Character": under the node "Character") and the node "Body";
// "Collider" (box collider, optional rigid body), "Center", "Bullet", "Miracle_1".."Miracle_4",
// "Light" are optional. A set-up that fails on the contract raises a script error and leaves
// nothing behind: the instance is destroyed and the step detached.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "battle/TriggerEvent.h"
#include "engine/core/game_object.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "host/TimerSpawnHelp.h"

namespace engine {
class Animator;
class AudioSource;
class AIPath;
class BoxCollider;
class Rigidbody;
class CharacterController;
class Renderer;
class RVOController;
}  // namespace engine

class VisbleEvent;

class FightMember {
public:
  FightMember();
  // Detaches the step if it is still attached (a combatant nobody holds any more stops).
  virtual ~FightMember();
  FightMember(const FightMember&) = delete;
  FightMember& operator=(const FightMember&) = delete;

  // Name hashes of the tags contacts compare with.
  static const std::int32_t Obstacle;
  static const std::int32_t Player;
  static const std::int32_t Monster;
  static const std::int32_t Nonpenetrating;
  static const std::int32_t Wall;
  static const std::int32_t Penetrating;
  static const std::int32_t Bullet;

  // Lifecycle.
  void SetShadowListObject(engine::GameObject* parent);
  // Missing template: logs "FightMember.Initialize: game_model:<path> 为空" and stays without
  // model (not attached). A template against the model contract: script error, nothing kept.
  // Positions and angles that are not finite: script error before anything changes.
  void Initialize(std::int32_t id, const std::string& path, float x, float y, float z, float fx, float fy, float fz);
  void resetModel(const std::string& path);
  virtual void Dispose();

  // Queries and small setters.
  std::int32_t GetMemberId() const { return id; }
  engine::GameObject* GetGameObject() const { return member.get(); }
  void SetBoss(bool boss) { isBoss = boss; }
  void SetAttackRange(std::int32_t range) { attackRang = range; }
  std::int32_t GetAttackRange() const { return attackRang; }
  void SetSpeed(float value);
  void SetPosition(float x, float y, float z);
  void SetScale(float x, float y, float z);
  void SetFace(float x, float y, float z);
  engine::Vector3 GetPosition();
  engine::Vector3 GetBodyPosition();
  engine::Vector3 GetCenterPosition();
  engine::Vector3 GetHeightPosition(bool isBoos);
  engine::Vector3 GetRotation();
  void SetRotation(float x, float y, float z);
  engine::Vector3 GetForward();
  engine::Vector3 GetRight();
  engine::Vector3 GetForwarPoint();
  engine::Vector3 GetPosToMemberEuler(float x, float y, float z);
  engine::Vector3 GetChildPosition(const std::string& node);
  engine::Vector3 GetBodyBoundsSize();
  engine::GameObject* GetMemberChild(const std::string& node);
  bool IsActive() const;
  void SetActive(bool active);

  // Hierarchy.
  void AddChild(engine::GameObject* child, const std::string& key, bool toZeroPos);
  void RemoveChild(engine::GameObject* child);
  void CreateModel(const std::string& path, const std::string& node);
  void SetModelActive(const std::string& path, bool active, bool release);
  void CreateNode(const std::string& name, const std::string& parentKey);
  void SetNodeActive(const std::string& name, bool active, bool release);
  void SetNpcFlag(bool isnpc);
  engine::GameObject* CreatLight(const std::string& path);
  void UpdateAroundChild(const std::string& key);

  // Accepted, do nothing.
  void Release() {}
  void SetDie() {}
  void FireBullet(const std::string&, std::int32_t, const std::string&, float) {}

  // Whether the per-frame step is attached (once at most).
  bool IsStepAttached() const { return stepAttached_; }
  // The per-frame step (GameLoop::onUpdate).
  void Step();

  // Fields (the Parts of the combatant read and write them).
  engine::Handle<engine::Transform> IKTarget;
  std::string assetBundleName;
  TimeManager::TimerSpawnHelp mTimer;
  bool isBoss = false;
  engine::Handle<engine::Transform> Character;
  engine::Vector3 moveOffset{0.0f};
  bool AiCanMove = true;
  bool hitBackFlag = false;
  engine::Vector3 hitBackDir{0.0f};
  float hitBackSpeed = 0.0f;
  float release_dis = 2.0f;
  float speed = 20.0f;
  std::int32_t attackRang = 0;
  engine::Handle<engine::GameObject> member;
  engine::Handle<engine::GameObject> lightObj;
  std::int32_t id = 0;
  float moveSpeed = 0.0f;
  engine::Handle<engine::Animator> animator;
  engine::Handle<engine::AIPath> ai;
  engine::Handle<engine::Renderer> renderer;
  std::map<std::string, engine::Handle<engine::GameObject>> modelDict;
  std::map<std::string, engine::Handle<engine::GameObject>> nodeDict;
  std::map<std::string, engine::Handle<engine::GameObject>> childDict;
  engine::Handle<engine::AudioSource> audioSource;
  float playTime = 0.0f;
  engine::Vector3 lastestPos{0.0f};
  engine::Handle<engine::BoxCollider> boxCollider;
  engine::Handle<engine::Rigidbody> rigidbody;
  engine::Handle<engine::GameObject> colliderObj;
  engine::Handle<TriggerEvent> triggerEvent;
  bool isNpc = false;
  engine::Handle<engine::CharacterController> cc;
  engine::Vector3 lookPos{0.0f};
  engine::Vector3 lookDir{0.0f};
  bool IsLockWeaponTriggerFlag = true;
  bool IsLockTriggerFlag = false;
  float weaponTriggerLastTime = 0.0f;
  float weaponTriggerInterval = 0.5f;
  float memberTriggerInterval = 1.0f;
  float lastMemberTriggerTime = 0.0f;
  float obstacleTriggerInterval = 0.1f;
  float lastObstacleTriggerTime = 0.0f;
  engine::Handle<engine::GameObject> moveTowardTarget;
  engine::Handle<engine::RVOController> rvoCtrl;
  bool CanGotoPosition = true;
  std::vector<engine::Vector3> lineTargetList;
  engine::Vector3 AiMoveTargetPos{0.0f};
  engine::Handle<engine::GameObject> shadowProjectorObjects;
  engine::Handle<VisbleEvent> visbleEvent;
  engine::Vector3 aimPosition{0.0f};
  std::int32_t miracleHandingNodeIndex = 0;
  std::int32_t noWall = 0;
  std::int32_t noNonpenetrating = 0;
  bool isLockTarget = false;
  bool lockTargetIsNpc = false;
  engine::Handle<engine::GameObject> lockTarget;

private:
  // Steps 5 to 14 of the set-up on the live model (`fromRoot`: the animator is taken from the
  // root only, as resetModel does). Throws engine::ScriptError on a model against the contract.
  void SetUpModel(bool fromRoot);
  // Undoes a set-up that failed part-way: destroys the instance, detaches the step.
  void Abandon();
  void AttachStep();
  void DetachStep();
  // The object under key of the model's named-node table (null when absent). Throws when the
  // model has no table.
  engine::GameObject* Named(const std::string& key) const;
  // Node "Character" for players, the root for computer-driven combatants.
  engine::Transform* TurningNode() const;

  bool stepAttached_ = false;
};
