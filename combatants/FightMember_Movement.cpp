// Path moves, follows, turns, arcs, tweened moves and the death flight of a combatant.
#include <algorithm>
#include <cmath>

#include "battle/FightManager.h"
#include "combatants/FightMember.h"
#include "engine/core/hash.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/time.h"
#include "engine/pathfinding/ai_path.h"
#include "engine/physics/character_controller.h"
#include "engine/tween/tween.h"
#include "host/EventManager.h"
#include "host/EventNames.h"
#include "host/SceneObjectHelper.h"

using engine::GameObject;
using engine::Transform;
using engine::Vector3;
namespace math = engine::math;

namespace {

// Fixed keys, so each timer callback can remove its own timer from mTimer. Both TimedTurn variants
// share this one.
constexpr std::int32_t kLookAtTimer = engine::StringToHash("LookAtTarget");
constexpr std::int32_t kCurveTimer = engine::StringToHash("TranslateToTarget4Curve");
// The arrival margin of the per-frame test, in the plane.
constexpr double kArrivalMargin = 2.0;
// Full 3D distance, tested before the wider planar margin, so height counts here but not there.
constexpr double kArrivedDistance = 0.2;

// Ease numbers handed to SetEase by the tweens below.
constexpr int kLinear = 1;
constexpr int kInQuad = 5;
constexpr int kOutQuad = 6;

}  // namespace

// Starts a path-finding move and stores the handler for ReachedCallBack. When moving is not
// allowed, path finding is not asked for or there is no agent, it only logs: the handler is
// dropped without being called and an earlier move goes on untouched.
void FightMember::GotoPosition(float x, float y, float z, ReachedHandler cb, bool, bool autoFindPath) {
  engine::AIPath* agent = ai.get();
  if (!CanGotoPosition || !autoFindPath || agent == nullptr) {
    engine::Debug::Log("进入不寻路的");
    return;
  }
  agent->set_destination(Vector3(x, y, z));
  agent->canMove = true;
  agent->canSearch = true;
  reachedCallBack = std::move(cb);
  // Arms ArrivalTest with the destination as the agent reports it, not with the raw arguments.
  if (agent->destination()) AiMoveTargetPos = *agent->destination();
}

// Runs the stored handler from a copy, because a GotoPosition inside it replaces reachedCallBack
// while it is still executing. The handler stays stored afterwards, so another call runs it again.
void FightMember::ReachedCallBack() {
  if (!reachedCallBack) return;
  auto handler = reachedCallBack;  // the handler may start the next move
  handler(id);
}

// Halts the agent and disarms ArrivalTest, so a stopped move sends no finish event. The stored
// reached handler is kept.
void FightMember::Stop() {
  engine::AIPath* agent = ai.get();
  if (agent == nullptr) return;
  agent->canMove = false;
  AiMoveTargetPos = Vector3(0.0f);
}

// Adds the path agent on first use and reuses it later. It leaves AiMoveTargetPos alone, so this
// call by itself does not arm ArrivalTest.
void FightMember::SetAI(float x, float y, float z, float speedValue) {
  GameObject* model = member.get();
  if (model == nullptr) return;
  if (ai.get() == nullptr) ai = engine::Handle<engine::AIPath>::From(model->AddComponent<engine::AIPath>());
  if (engine::AIPath* agent = ai.get()) {
    agent->set_destination(Vector3(x, y, z));
    agent->set_maxSpeed(speedValue);
  }
}

// Watches an NPC's path move, with a zero AiMoveTargetPos meaning that no move is watched. The
// finish event carries 1 when the model is within 0.2 in 3D and 0 when it is only within 2.0 in
// the plane. For a target at (10, 0, 0), a model at (9.9, 0, 0) reports 1 and one at (9, 0, 0)
// reports 0.
void FightMember::ArrivalTest() {
  if (!isNpc || AiMoveTargetPos == Vector3(0.0f)) return;
  engine::AIPath* agent = ai.get();
  GameObject* model = member.get();
  if (agent == nullptr || !agent->canMove || model == nullptr) return;
  const Vector3 p = model->transform()->position();
  const double dx = static_cast<double>(p.x) - AiMoveTargetPos.x;
  const double dy = static_cast<double>(p.y) - AiMoveTargetPos.y;
  const double dz = static_cast<double>(p.z) - AiMoveTargetPos.z;
  if (std::sqrt(dx * dx + dy * dy + dz * dz) < kArrivedDistance) {
    // Cleared before the event goes out, so it is sent once per move and a script that starts the
    // next move from it keeps its new target.
    AiMoveTargetPos = Vector3(0.0f);
    EventManager::GetInstance()->CallLuaFunc(EventNames::CALLBACK_AI_MOVE_TARGET_FINISH, 1, id);
  } else if (std::sqrt(dx * dx + dz * dz) <= kArrivalMargin) {
    // Within the margin of the target in the plane, from whichever side it is approached.
    AiMoveTargetPos = Vector3(0.0f);
    EventManager::GetInstance()->CallLuaFunc(EventNames::CALLBACK_AI_MOVE_TARGET_FINISH, 0, id);
  }
}

// Sets up the follow that FollowStep carries out. An unknown member id changes nothing, and an
// all-zero offset keeps the moveOffset set earlier.
void FightMember::MoveToMember(std::int32_t memberId, float speedValue, float ox, float oy, float oz) {
  std::shared_ptr<FightMember> target = FightManager::GetInstance()->GetFightMember(memberId);
  if (!target) return;
  speed = speedValue;
  moveTowardTarget = target->member;
  if (ox != 0.0f || oy != 0.0f || oz != 0.0f) moveOffset = Vector3(ox, oy, oz);
}

void FightMember::FollowStep() {
  GameObject* model = member.get();
  GameObject* target = moveTowardTarget.get();
  if (model == nullptr || target == nullptr) return;
  Transform* t = model->transform();
  t->set_position(math::MoveTowards(t->position(), target->transform()->position(), speed / 100.0f));
}

// Unlike FollowStep, this step scales with frame time, so the speed is in units per second: 5 over
// a 0.02 s frame moves 0.1. The caller repeats it until the target is reached.
void FightMember::TranslateToTarget(GameObject* target, float speedValue) {
  GameObject* model = member.get();
  if (model == nullptr || target == nullptr) return;
  Transform* t = model->transform();
  t->set_position(math::MoveTowards(t->position(), target->transform()->position(), engine::Time::deltaTime() * speedValue));
}

// Keeps the point and the unit direction in lookPos and lookDir, then gives the controller
// direction times speed as its velocity. Without a controller neither field changes.
void FightMember::MoveLookAtPosition(float x, float y, float z, float speedValue) {
  engine::CharacterController* controller = cc.get();
  if (controller == nullptr) return;
  lookPos = Vector3(x, y, z);
  lookDir = math::Normalize(lookPos - GetPosition());
  controller->SimpleMove(lookDir * speedValue);
}

// Tweens the node registered under the key, or the whole model when there is none. Position and
// scale are end values, while rotation is added to the current angles: (0, 90, 0) on a node at yaw
// 30 ends at 120. An unknown type does nothing.
void FightMember::Tween(const std::string& key, const std::string& type, float x, float y, float z, float duration) {
  GameObject* model = member.get();
  if (model == nullptr) return;
  GameObject* node = Named(key);
  Transform* t = (node != nullptr ? node : model)->transform();
  if (type == "position") engine::Tweens::Move(t, Vector3(x, y, z), duration);
  else if (type == "rotation") engine::Tweens::Rotate(t, t->eulerAngles() + Vector3(x, y, z), duration);
  else if (type == "scale") engine::Tweens::Scale(t, Vector3(x, y, z), duration);
}

void FightMember::DoRotate(float x, float y, float z, float time) {
  GameObject* model = member.get();
  if (model == nullptr) return;
  Transform* t = model->transform();
  engine::Tweens::Rotate(t, t->eulerAngles() + Vector3(x, y, z), time);
}

// The deltas are an offset from where the model stands at the call, not a world position.
void FightMember::DoJump(float dx, float dy, float dz, float duration, float jumpPower) {
  GameObject* model = member.get();
  if (model == nullptr) return;
  Transform* t = model->transform();
  engine::Tweens::Jump(t, t->position() + Vector3(dx, dy, dz), jumpPower, 1, duration)->SetEase(kLinear);
}

void FightMember::TranslateToTarget4Curve(float x, float y, float z, float time, float hight) {
  GameObject* model = member.get();
  if (model == nullptr) return;
  const Vector3 start = model->transform()->position();
  const Vector3 target(x, y, z);
  // Shared, so the clock keeps its value between calls even if the timer copies the callback.
  auto t = std::make_shared<float>(0.0f);
  engine::Handle<GameObject> handle = member;
  std::weak_ptr<bool> alive = alive_;
  mTimer.AddTimer(0.0f, kCurveTimer, [this, alive, handle, t, start, target, hight](int) {
    // Tested before anything else, because mTimer and the rest of this object may be gone by the
    // time the callback runs.
    if (alive.expired()) return;
    GameObject* m = handle.get();
    if (m == nullptr) {
      mTimer.RemoveTimer(kCurveTimer);
      return;
    }
    *t += engine::Time::deltaTime();
    // Half a sine wave over t from 0 to 1, added to the straight line between the points. From (0,
    // 0, 0) to (10, 0, 0) with hight 4, t = 0.5 gives sin(90°) * 4 = 4 and the position (5, 4, 0).
    const float lift = std::sin(*t * 180.0f * math::Deg2Rad) * hight;
    m->transform()->set_position(math::Lerp(start, target, *t) + Vector3(0.0f, 1.0f, 0.0f) * lift);
    if (*t > 1.0f) mTimer.RemoveTimer(kCurveTimer);
  });
  model->transform()->set_position(math::Lerp(start, target, std::clamp(time, 0.0f, 1.0f)));
}

// Shared turn behind both LookAtTarget variants that take an object. The goal rotation is fixed at
// the call, so a target that moves later is not tracked. The target's position is returned even
// when no turn starts, and a null target gives the zero vector.
Vector3 FightMember::TimedTurn(GameObject* target, bool npc, float angularVelocity, bool flat) {
  GameObject* model = member.get();
  if (model == nullptr || target == nullptr) return target != nullptr ? target->transform()->position() : Vector3(0.0f);
  const Vector3 targetPos = target->transform()->position();
  if (!flat)
    engine::Debug::Log(model->name() + "LookAtTarget(" + target->name() + "," + (npc ? "True" : "False") + ")");
  Vector3 from = model->transform()->position();
  Vector3 to = targetPos;
  // Dropping both heights leaves a level direction, so the body turns without tilting up or down.
  if (flat) from.y = to.y = 0.0f;
  const Vector3 dir = to - from;
  // The limit is on the squared length, so it means a distance of one millionth of a unit.
  if (math::SqrMagnitude(dir) < 1e-12f) return targetPos;  // no direction to look along
  const engine::Quaternion goal = math::LookRotation(dir);
  Transform* turning = nullptr;
  // An NPC turns as a whole; otherwise only the "Character" node turns and the root keeps its
  // rotation.
  if (npc) {
    turning = model->transform();
  } else if (GameObject* character = Named("Character")) {
    turning = character->transform();
  }
  if (turning == nullptr) return targetPos;
  auto t = std::make_shared<float>(0.0f);
  engine::Handle<Transform> handle = engine::Handle<Transform>::From(turning);
  std::weak_ptr<bool> alive = alive_;
  mTimer.AddTimer(0.0f, kLookAtTimer, [this, alive, handle, t, goal, angularVelocity](int) {
    if (alive.expired()) return;
    Transform* tr = handle.get();
    if (tr == nullptr) {
      mTimer.RemoveTimer(kLookAtTimer);
      return;
    }
    *t += engine::Time::deltaTime() * angularVelocity;
    // Blends from the current rotation, not the starting one, so the turn speeds up. With progress
    // growing by 0.1 a tick, the first tick closes about a tenth of the gap and the second a fifth
    // of what is left. The clamp makes the last tick land exactly on the goal.
    tr->set_rotation(math::Lerp(tr->rotation(), goal, std::clamp(*t, 0.0f, 1.0f)));
    if (*t > 1.0f) mTimer.RemoveTimer(kLookAtTimer);
  });
  return targetPos;
}

Vector3 FightMember::LookAtTarget(GameObject* target, bool npc, float angularVelocity) {
  return TimedTurn(target, npc, angularVelocity, false);
}

Vector3 FightMember::LookAtTargetIgnoreX(GameObject* target, bool npc, float angularVelocity) {
  return TimedTurn(target, npc, angularVelocity, true);
}

// Turns to a point on the ground plane within 0.1 s by computing an absolute yaw. The point takes
// this member's own height, and it is returned even if nothing turns.
Vector3 FightMember::LookAtTarget(float x, float z, bool npc) {
  const Vector3 p = GetPosition();
  const Vector3 point(x, p.y, z);
  GameObject* model = member.get();
  if (model == nullptr) return point;
  const Vector3 d = math::Normalize(point - model->transform()->position());
  const Vector3 forward(0.0f, 0.0f, 1.0f);
  float a = math::Angle(d, forward);
  // Angle gives only 0 to 180, so the cross product supplies the side. Towards +x the dot product
  // is 1 and the yaw stays 90; towards -x it is -1, and -90 becomes 270 below.
  const float s = math::Dot(Vector3(0.0f, -1.0f, 0.0f), math::Cross(d, forward)) >= 0.0f ? 1.0f : -1.0f;
  a *= s;
  // Keeps the yaw above 0 and up to 360; straight ahead comes out as 360, the same heading as 0.
  if (a <= 0.0f) a += 360.0f;
  Transform* turning = nullptr;
  if (npc) {
    turning = model->transform();
  } else if (GameObject* character = Named("Character")) {
    turning = character->transform();
  }
  if (turning != nullptr) engine::Tweens::Rotate(turning, Vector3(0.0f, a, 0.0f), 0.1f)->SetEase(kLinear);
  return point;
}

void FightMember::SetLockTarget(bool isLock, GameObject* target, bool npc) {
  lockTarget = engine::Handle<GameObject>::From(target);
  isLockTarget = isLock;
  lockTargetIsNpc = npc;
}

// "vertical" runs along the model's forward axis, not upwards: an unturned model at the origin
// with (1, 2) gives (1, 0, 2).
Vector3 FightMember::GetRelativePosition(float horizontal, float vertical) {
  GameObject* model = member.get();
  if (model == nullptr) return Vector3(0.0f);
  Transform* t = model->transform();
  return t->position() + t->right() * horizontal + t->forward() * vertical;
}

// Measures from the named child, or from the root if it is not found; the direction is the
// member's forward either way.
Vector3 FightMember::GetForwardPosition(float radius, const std::string& pivot) {
  GameObject* model = member.get();
  if (model == nullptr) return Vector3(0.0f);
  Transform* node = SceneObjectHelper::FindChilder(model->transform(), pivot, false);
  const Vector3 at = node != nullptr ? node->position() : model->transform()->position();
  return at + GetForward() * radius;
}

// Throws the body away from (ex, ez) while it rises, falls and spins, using tweens that run side
// by side in one sequence.
void FightMember::SetDieFly(float ex, float, float ez, float minHeight, float maxHeight, float configDis, float flyTime,
                            float flyCount) {
  GameObject* model = member.get();
  if (model == nullptr) return;
  Transform* t = model->transform();
  const Vector3 p = t->position();
  const Vector3 flatP(p.x, 0.0f, p.z);
  const Vector3 flatE(ex, 0.0f, ez);
  const Vector3 dir = math::Normalize(flatE - flatP);
  const float dist = math::Distance(flatE, flatP);
  // Ends the flight configDis away from (ex, ez) in the plane. With the body at (3, 0, 0), the
  // source at the origin and configDis 5, dir is (-1, 0, 0) and dist is 3, so the end is (5, 0,
  // 0).
  Vector3 end = p + dir * (-(configDis - dist));
  end.y = p.y;
  // Keeps the path agent from steering the same transform as the tweens.
  if (engine::AIPath* agent = ai.get()) agent->set_enabled(false);
  // A spin count below one would give an empty range: it spins at least one turn.
  const float spinMax = std::max(360.0f, flyCount * 360.0f);
  const Vector3 spin(engine::Random::Range(360.0f, spinMax), engine::Random::Range(360.0f, spinMax),
                     engine::Random::Range(360.0f, spinMax));
  // A world height: standing at y = 1 with limits 2 and 4, the peak lies between 3 and 5. The max
  // keeps the range in order if maxHeight is below minHeight.
  const float peak = engine::Random::Range(p.y + minHeight, p.y + std::max(minHeight, maxHeight));
  const engine::Quaternion startRot = t->rotation();
  engine::Handle<Transform> h = engine::Handle<Transform>::From(t);
  // Each setter reads the current position and writes one component, so the x, z and height tweens
  // do not overwrite one another. The handle is checked on each step because the model may be
  // destroyed in mid-flight.
  auto axis = [h](int k) {
    return [h, k](float v) {
      if (Transform* tr = h.get()) {
        Vector3 q = tr->position();
        q[k] = v;
        tr->set_position(q);
      }
    };
  };
  auto seq = engine::Tweens::NewSequence();
  seq->Insert(0.0f, engine::Tweens::To(p.x, end.x, flyTime, axis(0))->SetEase(kOutQuad).shared_from_this());
  seq->Insert(0.0f, engine::Tweens::To(p.z, end.z, flyTime, axis(2))->SetEase(kOutQuad).shared_from_this());
  const float half = flyTime / 2.0f;
  // Out-circular rise: the root's height follows sqrt(1 - (1 - u)²).
  seq->Insert(0.0f, engine::Tweens::To(0.0f, 1.0f, half, [h, p, peak](float u) {
                      if (Transform* tr = h.get()) {
                        Vector3 q = tr->position();
                        // A quarter of the way through the flight u is 0.5 and the body has 0.866
                        // of its rise. The max guards the root against a slightly negative
                        // rounding result.
                        q.y = p.y + (peak - p.y) * std::sqrt(std::max(0.0f, 1.0f - (1.0f - u) * (1.0f - u)));
                        tr->set_position(q);
                      }
                    })->SetEase(kLinear).shared_from_this());
  // Starts when the rise ends and brings the body back to its starting height.
  seq->Insert(half, engine::Tweens::To(peak, p.y, half, axis(1))->SetEase(kInQuad).shared_from_this());
  // Scales the angles instead of blending two rotations, because a rotation alone cannot hold more
  // than one full turn.
  seq->Insert(0.0f, engine::Tweens::To(0.0f, 1.0f, flyTime, [h, spin, startRot](float u) {
                      if (Transform* tr = h.get()) tr->set_rotation(math::Euler(spin * u) * startRot);
                    })->SetEase(kLinear).shared_from_this());
}
