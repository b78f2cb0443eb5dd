#pragma once
// One projectile of a battle: an instance of a model whose direct children named with "Bullet"
// are its hit bodies (trigger colliders with the collision relay) and whose children named with
// "Effect" group its particles. Every frame it steps its timers, runs the flight the scripts
// chose with Move, plays its queued effects, spins, homes, follows a target, reports leaving its
// range and holds a fixed angle. Hits on combatants, obstacles, ground and walls go to the
// scripts, throttled on the game clock per kind of contact.
//
// Owned by the director's BulletDict and shared with the scripts; Dispose hides the model and
// keeps it. The projectile never reports its owner: the combatant given at creation
// (AfterInitBullet) or by SetMemberId. Values from the scripts that are not finite fail the
// call with a script error; nothing the flights compute puts a value that is not finite into a
// transform.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/hash.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/delegate.h"
#include "host/TimerSpawnHelp.h"

namespace engine {
class AnimationCurve;
class Animator;
class Collider;
}  // namespace engine

class FightEffect;

class FightBullet : public std::enable_shared_from_this<FightBullet> {
public:
  FightBullet() = default;
  virtual ~FightBullet();
  FightBullet(const FightBullet&) = delete;
  FightBullet& operator=(const FightBullet&) = delete;

  static constexpr std::int32_t Obstacle = engine::StringToHash("Obstacle");
  static constexpr std::int32_t Player = engine::StringToHash("Player");
  static constexpr std::int32_t Monster = engine::StringToHash("Monster");
  static constexpr std::int32_t Nonpenetrating = engine::StringToHash("Nonpenetrating");
  static constexpr std::int32_t Wall = engine::StringToHash("Wall");
  static constexpr std::int32_t Penetrating = engine::StringToHash("Penetrating");
  static constexpr std::int32_t Ground = engine::StringToHash("Ground");

  // Set-up and life cycle. Missing template: "FightBullet.Initialize: game_model:<path> 为空",
  // no model, no step.
  void Initialize(std::int32_t id, const std::string& path, float px, float py, float pz, std::int32_t speed, float qx,
                  float qy, float qz, float qw, float ox, float oy, float oz);
  void AfterInitBullet(std::int32_t memberId);
  void ResetBullet(std::int32_t memberId, const std::string& node, std::int32_t speed, float rx, float ry, float rz,
                   float ox, float oy, float oz);
  void SetActive(bool active);
  virtual void Dispose();

  // Hit reporting (the hit bodies' relays call these).
  void OnEnter(engine::Collider* other);
  void OnStay(engine::Collider* other);
  void onExitAction(engine::Collider* other);
  void SetCanTrigger(bool flag) { canTrigger = flag; }
  void SetTriggerStayInterval(float seconds);
  void SetMemberId(std::int32_t memberId) { MemberId = memberId; }

  // Attached effects. The head of the queue plays once and holds steps 5 to 9 of the frame
  // until its object is gone or its time ran out (1 s when not above 0).
  std::shared_ptr<FightEffect> AddEffect(const std::string& path, float time, const std::string& state);
  void PlayAllEffect() { isPlayEffect = true; }
  void AddHangEffect(const std::vector<std::string>&) {}

  // Placement and looks.
  void SetPosition(const engine::Vector3& position);
  void SetPosition(float x, float y, float z);
  engine::Vector3 GetPosition() const;
  void SetEuler(float x, float y, float z);
  engine::Vector3 GetEuler() const;
  void AddEuler(float x, float y, float z);
  void SetScale(float s);
  engine::Vector3 GetScale() const;
  void SetName(const std::string& name);
  std::string toString() const;
  engine::GameObject* GetBullet() const { return bullet.get(); }
  engine::GameObject* GetBulletParentNode() const;
  engine::GameObject* GetChild(const std::string& name) const;
  bool IsAvtive() const;
  void SetSceneFullName(const std::string& name) { CurrentMapID = name; }
  void SetDelayTime(float seconds);
  void SetRotate(bool flag, float x, float y, float z);
  void SetDoRotate(float duration, float x, float y, float z, int type);
  void NodeSetDoRotate(const std::string& path, float duration, float x, float y, float z, int type);
  void SetColor(float r, float g, float b, float duration);
  void SetBulletColider(const std::string& base, int first, int last, bool flag);
  void PlayAnimation(const std::string& state, float percent);

  // Flights (the keyword dispatcher and the direct movers).
  void Move(const std::string& keyword, float x, float y, float z);
  void SetBulletIsMove(bool flag) { isMove = flag; }
  void SetBulletSpeed(std::int32_t value) { speed = value; }
  void TransverseMove(std::int32_t value) { transverseSpeed = value; }
  void TrunBack() { direction = -direction; }
  void SetBulletVerticalHeight(float value);
  void SetCanTrace(bool flag) { canTrace = flag; }
  void SetEnemyId(std::int32_t memberId) { enemyId = memberId; }
  void SetBulletFixedAngle(bool flag, float x, float y, float z);
  void SetIsStopCurve(bool flag) { isStopCurve = flag; }
  void StopMoveCurve() { mTimer.RemoveTimer(curveTimeId); }
  void MoveLine(float lineSpeed, float distance, const engine::Vector3& dir);
  void move_to_target(std::int32_t memberId, const std::string& node);
  void MoveToTarget(engine::GameObject* target, float ox, float oy, float oz);
  void LookAtTarget(float x, float y, float z);
  void MoveLookAtPosition(float x, float y, float z, float moveSpeed);
  void MoveLookAtTarget(float x, float y, float z, float moveSpeed);
  void ReboundBullet();
  void SetTransformToMember();
  void SetBulletToForward(float angle);
  void FixedBulletX();

  // Flight patterns: one timer each, keyed by the pattern's name hash ("curve" for MoveCurve),
  // so a second start replaces the running one; each starts at the next timer step. Values that
  // are not finite fail the call with a script error; durations, speeds and lengths of 0 end or
  // hold the pattern (see docs/scripting.md), never putting a value that is not finite in a
  // transform. A target combatant deleted mid-pattern leaves the pattern on its last known point.
  void MoveLine1(float x, float y, float z, float duration);
  void MovePingpong(float x, float y, float z, float duration);
  void ButtleCurve(float x, float y, float z, float duration);
  void BulletAcceleration(float startSpeed, float acceleration, float x, float y, float z, float duration);
  void TryBoundMove(float sx, float sy, float sz, float ex, float ey, float ez, float moveSpeed);
  void MoveSCurve(float x, float y, float z, float moveSpeed, float length);
  // An unknown combatant fails the call with a script error.
  void ButtleMove(std::int32_t memberId, float moveSpeed, float turnRate);
  // An unknown combatant: nothing starts. Ends in a hit on its target (while it is registered).
  void MoveCurve(std::int32_t memberId, float bendAngle);
  void Refreshen(float sx, float sy, float sz, float tx, float ty, float tz);

  // Beams and lasers. Each beam reports a combatant at most once, when its squared distance to
  // the beam's end is below the damage distance; the hits are collected before any is reported,
  // so a report may delete any combatant.
  void JinglongBoss(engine::GameObject* root, float x, float y, float z, float length, float damageDistance);
  void JinglongBoss2(engine::GameObject* root, float x, float y, float z, float length, float damageDistance);
  void JinglongBoss1(engine::GameObject* root, float x, float y, float z, float length, float damageDistance,
                     float angle);
  void BingyuSkill7(engine::GameObject* root, engine::GameObject* target, float length, float damageDistance,
                    float startProgress, float fanSpeed);
  void BingyuSkill6(engine::GameObject* root, engine::GameObject* target, float length, float damageDistance);
  void PlayLaseEffect(std::int32_t targetId, float sweepLength, float damageDistance, float laserSpeed);
  engine::GameObject* CreateLase();
  // Runs the collected release actions once and empties the list.
  void Release();
  // Clears the whole timer set, then runs and empties the laser release actions.
  void ReleaseLase();

  // Chain lightning, single strikes and area blows.
  void ElectricShockTarget(const std::vector<std::int32_t>& ids);
  void ElectricShockOneTarget(std::int32_t memberId);
  void TenmanAttack(float x, float y, float z);
  static bool InTrigon(const engine::Vector3& p, const engine::Vector3& c, const engine::Vector3& l,
                       const engine::Vector3& r);

  // The per-frame step (attached to GameLoop::onUpdate while live).
  void Step();
  bool IsStepAttached() const { return attached_; }

  // Fields, in the order of the projectile's description.
  std::int32_t RandomValue = 0;
  engine::Handle<engine::GameObject> Parasitifer;
  std::int32_t ParasitiferID = 0;
  std::string CurrentMapID;
  std::string assetBundleName;
  engine::Vector3 StartPoint{0.0f};
  TimeManager::TimerSpawnHelp mTimer;
  engine::ActionList<> OnRelease;
  engine::ActionList<> OnReleaseLase;
  std::int32_t Attack = engine::StringToHash("Base Layer.Attack");
  float delayTimer = 0;
  std::shared_ptr<const engine::AnimationCurve> curve;
  float ctime = 0;
  float time = 0;
  float g = 9.8f;
  float verticalSpeed = 0;
  engine::Vector3 moveDirection{0.0f};
  float angleSpeed = 0;
  float angle = 0;
  engine::Vector3 targetPos{0.0f};
  std::int32_t speed = 1;
  std::int32_t transverseSpeed = 0;
  bool isMove = false;
  std::string pathwayIndex;  // set through Move
  bool hasPathway = false;  // pathwayIndex was given (the original's non-null)
  engine::Handle<engine::GameObject> bullet;
  std::int32_t id = 0;
  bool canTrigger = false;
  bool canTrace = false;
  std::int32_t enemyId = 0;
  bool isFixedAngle = false;
  engine::Vector3 fixedAngle{0.0f};
  float verticalHeight = 0;
  bool isStopCurve = false;
  std::map<std::string, engine::Handle<engine::GameObject>> childList;
  std::vector<engine::Handle<engine::GameObject>> initParticleList;
  std::vector<engine::Handle<engine::GameObject>> bulletList;
  std::deque<std::shared_ptr<FightEffect>> effectQueue;
  bool isPlayEffect = false;
  engine::Vector3 lookTarget{0.0f};
  std::int32_t MemberId = 0;
  float memberTriggerInterval = 1;
  float lastMemberTriggerTime = 0;
  float wallTriggerInterval = 0;
  float lastWallTriggerTime = 0.01f;
  float obstacleTriggerInterval = 1;
  float lastObstacleTriggerTime = 0;
  bool isRotate = false;
  engine::Vector3 rotate{0.0f};
  engine::Handle<engine::GameObject> moveTarget;
  engine::Vector3 moveOffset{0.0f};
  engine::Handle<engine::Animator> animator;
  std::int32_t direction = 1;
  std::int32_t curveTimeId = 0;

private:
  void Attach();
  void Detach();
  void ScanChildren();
  // The tag hash of a collider, cached per collider (a destroyed collider's entry is not reused
  // for another at the same address).
  std::int32_t TagHash(engine::Collider* other);
  // The per-frame movers of the keywords: the keyword's is taken by Move (not compared each
  // frame).
  enum class Mover : std::uint8_t { Line, Arc, Vertical, Follow, NewLine, None };
  static Mover MoverOf(const std::string& keyword);
  Mover mover_ = Mover::Line;
  void RunMover();
  void LineStep(engine::Transform* t, float dt);
  void ArcSetUp(engine::Transform* t);
  void ArcStep(engine::Transform* t, float dt);
  void StartCurve(bool random);
  void StartWander();
  // Sets the model's world Euler angles, keeping them finite.
  void SetWorldEuler(engine::Transform* t, const engine::Vector3& e);
  void Place(engine::Transform* t, const engine::Vector3& p);
  void Raise(std::string_view callback, std::int32_t other);
  // Turns the model to look at p from where it is, then places it at p.
  void FaceAndPlace(engine::Transform* t, const engine::Vector3& p);
  // Reports every registered combatant within the beam's reach of `point` not yet in `ignore`
  // (adding it): the hits are collected first, then reported while still registered; the laser
  // measures the model's position.
  void BeamHitTest(const engine::Vector3& point, float damageDistance, std::vector<std::int32_t>& ignore,
                   bool modelPosition);
  // The segment sweep shared by JinglongBoss1 (no wind-up) and its timer key.
  void SegmentSweep(engine::GameObject* root, const engine::Vector3& end, float length, float damageDistance,
                    std::int32_t key);

  struct TagEntry {
    engine::Handle<engine::Collider> collider;
    std::int32_t hash = 0;
  };
  std::map<const engine::Collider*, TagEntry> ColliderTags;
  bool attached_ = false;
  std::deque<float> effectTimes_;  // the time given with each queued effect
  float effectHeadLeft_ = 0;  // seconds the queue's head may still hold the step
  bool effectHeadStarted_ = false;
};
