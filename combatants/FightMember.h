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
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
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
class Collider;
class LineRenderer;
class Sequence;
}  // namespace engine

class VisbleEvent;
class AnimationCallBack;
class CharacterCtrl;
class AboutVFXGhostTrail;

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

  // Contacts and hit reactions (FightMember_Contacts.cpp). Reports are throttled per pair of
  // entities: the interval of a kind runs per other entity (the last-time fields below still
  // hold the latest report of each kind).
  void InitWeapon();
  void OnTriggerEnter(engine::Collider* other);
  void OnTriggerStay(engine::Collider* other);
  void OnWeaponTriggerEnter(engine::Collider* other);
  void OnWeaponTriggerStay(engine::Collider* other);
  void SetLockTrigger(std::int32_t islock);
  void SetLockWeaponTrigger(std::int32_t islock);
  void SetTriggerStayInterval(float seconds);
  void SetWeaponTriggerStayInterval(float seconds);
  bool RaycastMatchdTag(std::int32_t memberId, const std::string& tagName);
  std::vector<engine::Vector3> GetColliderRect();
  engine::Vector3 GetColliderSize();
  void SetColliderEnable(float isOpen, const std::string& node);
  void SetColliderSize(float size, const std::string& node, std::int32_t setType);
  void SetMemberColider(const std::string& path, bool state);
  void HitBack(float bx, float by, float bz, float distance);
  void InitSequence(bool canMove);
  void AddShake(float x, float z, float duration, std::int32_t vibrato);
  void AddMove(float dx, float dy, float dz, float duration, float distance, const std::string& key);
  void AddScale(float sx, float sy, float sz, float duration, const std::string& key);
  void PlaySequence();
  void SetHitBackData(float dx, float dz, float speed);
  void SetHitBackFlag(bool flag) { hitBackFlag = flag; }

  // Movement (FightMember_Movement.cpp).
  using ReachedHandler = std::function<void(std::int32_t)>;
  void GotoPosition(float x, float y, float z, ReachedHandler cb, bool noStop, bool autoFindPath);
  void ReachedCallBack();
  void Stop();
  void SetAI(float x, float y, float z, float speedValue);
  void MoveToMember(std::int32_t memberId, float speedValue, float ox, float oy, float oz);
  void StopMoveToMember() { moveTowardTarget.reset(); }
  void TranslateToTarget(engine::GameObject* target, float speedValue);
  void MoveLookAtPosition(float x, float y, float z, float speedValue);
  void Tween(const std::string& key, const std::string& type, float x, float y, float z, float duration);
  void DoRotate(float x, float y, float z, float time);
  void DoJump(float dx, float dy, float dz, float duration, float jumpPower);
  void TranslateToTarget4Curve(float x, float y, float z, float time, float hight);
  engine::Vector3 LookAtTarget(engine::GameObject* target, bool npc, float angularVelocity);
  engine::Vector3 LookAtTargetIgnoreX(engine::GameObject* target, bool npc, float angularVelocity);
  engine::Vector3 LookAtTarget(float x, float z, bool npc);
  void SetLockTarget(bool isLock, engine::GameObject* target, bool npc);
  engine::Vector3 GetRelativePosition(float horizontal, float vertical);
  engine::Vector3 GetForwardPosition(float radius, const std::string& pivot);
  void SetDieFly(float ex, float ey, float ez, float minHeight, float maxHeight, float configDis, float flyTime,
                 float flyCount);

  // Animation, touch steering and the afterimage trail (FightMember_Animation.cpp).
  void PlayAnimation(const std::string& state, float speedpercent);
  void SetAnimationTrigger(const std::string& trigger, float speedpercent);
  void ContinuePlayAnimator();
  void AnimatorClear();
  bool HashState(const std::string& state);
  float GetAnimationTime(const std::string& clip);
  void SetAnimation(const std::string& triggerName, const std::string& nextTriggerName, std::int32_t count);
  void SetIKTarget(float x, float y, float z);
  void TouchBegin(float x, float y);
  void TouchEnd();
  void DoFlash(float duration, std::int32_t loop);
  void SetGhostTrail(bool open);

  // Aim guide lines (FightMember_AimLines.cpp).
  void SetAimPosition(float x, float y, float z) { aimPosition = engine::Vector3(x, y, z); }
  void CreateAimLine(const std::string& path, const std::string& node, float distance, float width, const std::string& type);
  void CreateMultipleAimLine(const std::string& path, const std::string& node, float distance, float width,
                             const std::string& type, std::int32_t lineCount, std::int32_t isTruncation, float tx, float ty,
                             float tz, float memberDistance, float startAngle, float everyAngle);
  void CreateLengAimLine(const std::string& path, const std::string& node, float distance, float width, const std::string& type);
  void ChangeLineEndColor(const std::string& colour, std::int32_t lineCount, const std::string& path, const std::string& node);
  void ClearAimLine();
  void ClearMultipleAimLine();
  engine::Vector3 GetLineTargetPos(std::int32_t index);
  engine::Vector3 GetTargetPoint(float sx, float sy, float sz, float ox, float oy, float oz, float distance);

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
  // Contacts.
  std::map<std::uint64_t, std::int32_t> ColliderTags;  // collider instance id -> tag hash
  std::vector<engine::Handle<TriggerEvent>> weaponTriggerEventList;
  engine::Handle<engine::GameObject> weapon;
  engine::Handle<engine::BoxCollider> weaponBoxCollider;
  std::shared_ptr<engine::Sequence> HitBackSequence;
  // Movement.
  ReachedHandler reachedCallBack;
  // Animation.
  engine::Handle<AnimationCallBack> aniCallBack;
  std::shared_ptr<CharacterCtrl> ct;
  engine::Handle<AboutVFXGhostTrail> ghostTrail;
  // Aim lines.
  engine::Handle<engine::LineRenderer> lineRenderer;
  std::vector<engine::Handle<engine::LineRenderer>> lineRendererList;

private:
  enum class ContactKind { Member, Obstacle, Weapon };
  // Whether a report of this kind about `other` is due at `now` (the interval runs per pair).
  bool ContactDue(ContactKind kind, std::int32_t other, float now, float interval) const;
  void NoteContact(ContactKind kind, std::int32_t other, float now);
  // The tag hash of the collider, taken at the first contact with it.
  std::int32_t TagOf(engine::Collider* other);
  void BodyContact(engine::Collider* other, bool enter);
  bool WeaponContactAllowed(engine::Collider* other, TriggerEvent*& relay);
  // Ends a hit-back sequence without completing it; the refusal of path moves ends with it.
  void KillHitBackSequence();
  // Installs the contact handlers on the relays (guarded: a relay that outlives the combatant
  // calls nothing).
  void WireBodyRelay(TriggerEvent* relay);
  engine::LineRenderer* MakeLine(const std::string& path);
  // The turn's body (shared by the two timed turns).
  engine::Vector3 TimedTurn(engine::GameObject* target, bool npc, float angularVelocity, bool flat);
  void FollowStep();
  void ArrivalTest();

  std::map<std::pair<int, std::int32_t>, float> contactTimes_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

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
