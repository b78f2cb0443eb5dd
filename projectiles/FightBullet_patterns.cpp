// The timer-driven flight patterns: one timer per pattern under its name hash, advancing once per
// timer step of the projectile.

#include <algorithm>
#include <cmath>
#include <memory>

#include "battle/FightManager.h"
#include "combatants/EntityModel.h"
#include "combatants/FightMember.h"
#include "engine/assets/animation_curve.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "engine/core/time.h"
#include "host/EventManager.h"
#include "host/EventNames.h"
#include "projectiles/FightBullet.h"
#include "projectiles/FlightKeys.h"
#include "projectiles/PatternSupport.h"

using engine::GameObject;
using engine::Transform;
using engine::Vector3;

namespace {

// Flies a projectile's model along scripted paths. A start method checks its arguments, notes the
// points it needs and registers a callback on mTimer; the callback then looks the model up again
// through bullet on each tick, works out a new position and applies it through Place or
// FaceAndPlace. Progress lives in shared state captured by the callback, except in MoveCurve,
// which keeps it in the member ctime. Some flights remove their own timer when their time is up,
// while TryBoundMove, MoveSCurve and ButtleMove keep going until their key is removed or replaced.
// Refreshen uses no timer and places the model at once.
constexpr std::int32_t kMoveLine1 = engine::StringToHash("MoveLine1");
constexpr std::int32_t kMovePingpong = engine::StringToHash("MovePingpong");
constexpr std::int32_t kButtleCurve = engine::StringToHash("ButtleCurve");
constexpr std::int32_t kBulletAcceleration = engine::StringToHash("BulletAcceleration");
constexpr std::int32_t kTryBoundMove = engine::StringToHash("TryBoundMove");
constexpr std::int32_t kMoveSCurve = engine::StringToHash("MoveSCurve");
constexpr std::int32_t kButtleMove = engine::StringToHash("ButtleMove");
// Seconds during which ButtleMove turns towards its target; after that it flies straight on.
constexpr float kSteerSeconds = 5.0f;

// The progress step of a timed pattern; a duration that is not above 0 ends it in one tick.
float Progress(float t, float duration) { return duration > 0 ? t + engine::Time::deltaTime() / duration : 2.0f; }

}  // namespace

// Turns before it moves, because the direction is taken from the old position to p; after the move
// that difference would be zero. A point equal to the current position keeps the rotation, and a
// point that is not finite leaves the model untouched.
void FightBullet::FaceAndPlace(Transform* t, const Vector3& p) {
  if (!patterns::Finite(p)) return;
  if (!patterns::IsZero(p - t->position())) t->LookAt(p);
  t->set_position(p);
}

// The start is read at the call, so moving the model later does not shift the path. With a
// duration of 1 and ticks of 0.25 s the model is placed at 0, 0.25, 0.5, 0.75 and 1 of the way,
// and the step to 1.25 ends the flight.
void FightBullet::MoveLine1(float x, float y, float z, float duration) {
  EntityModel::RequireFinite("FightBullet.MoveLine1", "the target or duration", {x, y, z, duration});
  GameObject* model = bullet.get();
  if (model == nullptr) return;
  const Vector3 start = model->transform()->position();
  const Vector3 target(x, y, z);
  // Shared because the callback is not mutable and could not change a float captured by value.
  auto t = std::make_shared<float>(0.0f);
  mTimer.AddTimer(0, kMoveLine1, [this, start, target, duration, t](int) {
    GameObject* m = bullet.get();
    // A tick without a model makes no progress and leaves the timer registered.
    if (m == nullptr) return;
    // Placed with the progress before this tick's step; no time at all goes straight there.
    Place(m->transform(), duration > 0 ? engine::math::Lerp(start, target, *t) : target);
    *t = Progress(*t, duration);
    if (*t > 1.0f) mTimer.RemoveTimer(kMoveLine1);
  });
}

void FightBullet::MovePingpong(float x, float y, float z, float duration) {
  EntityModel::RequireFinite("FightBullet.MovePingpong", "the target or duration", {x, y, z, duration});
  GameObject* model = bullet.get();
  // Only a model that carries its own curve starts this flight, although the path itself comes
  // from the sine below.
  if (model == nullptr || patterns::OwnCurve(model) == nullptr) return;
  const Vector3 start = model->transform()->position();
  const Vector3 target(x, y, z);
  auto t = std::make_shared<float>(0.0f);
  mTimer.AddTimer(0, kMovePingpong, [this, start, target, duration, t](int) {
    GameObject* m = bullet.get();
    if (m == nullptr) return;
    *t = Progress(*t, duration);
    // Out and back: sin(t π) is 1 half way and 0 at the end (no time at all: back at once).
    const float there = *t <= 1.0f ? std::sin(*t * patterns::kPi) : 0.0f;
    // At a quarter of the duration the factor is sin(π/4), about 0.71 of the way out. The tick
    // that passes 1 uses factor 0, so the model ends exactly on its start.
    Place(m->transform(), engine::math::Lerp(start, target, there));
    if (*t > 1.0f) mTimer.RemoveTimer(kMovePingpong);
  });
}

void FightBullet::ButtleCurve(float x, float y, float z, float duration) {
  EntityModel::RequireFinite("FightBullet.ButtleCurve", "the target or duration", {x, y, z, duration});
  const Vector3 target(x, y, z);
  // Works in two stages under one key: the first tick only reads the model, its curve and its
  // position, then registers the real flight. The start is therefore where the model stands on
  // that tick, not at the call.
  mTimer.AddTimer(0, kButtleCurve, [this, target, duration](int) {
    // Must come before the second AddTimer, since both use the same key and a later removal would
    // drop the new flight.
    mTimer.RemoveTimer(kButtleCurve);
    GameObject* m = bullet.get();
    std::shared_ptr<const engine::AnimationCurve> own = patterns::OwnCurve(m);
    // Also covers a missing model, for which OwnCurve returns null, so m can be used below.
    if (own == nullptr) return;
    const Vector3 start = m->transform()->position();
    auto t = std::make_shared<float>(0.0f);
    mTimer.AddTimer(0, kButtleCurve, [this, start, target, duration, t, own](int) {
      // Tested before the model lookup so that a flight whose model is gone can still be stopped.
      // The current tick goes on and places the model one last time.
      if (isStopCurve) mTimer.RemoveTimer(kButtleCurve);
      GameObject* mm = bullet.get();
      if (mm == nullptr) return;
      *t = Progress(*t, duration);
      const float at = duration > 0 ? *t : 1.0f;
      // A straight line with the curve's y value added as world height: from (0,0,0) to (10,0,0)
      // at 0.5 with a curve value of 2 the point is (5,2,0).
      const Vector3 p = engine::math::Lerp(start, target, at) +
                        Vector3(0.0f, 1.0f, 0.0f) * engine::AnimationCurve::EvaluateAxis(own->curveY, at);
      FaceAndPlace(mm->transform(), p);
      if (*t > 1.0f) mTimer.RemoveTimer(kButtleCurve);
    });
  });
}

void FightBullet::BulletAcceleration(float startSpeed, float acceleration, float x, float y, float z, float duration) {
  EntityModel::RequireFinite("FightBullet.BulletAcceleration", "the speeds, target or duration",
                             {startSpeed, acceleration, x, y, z, duration});
  const Vector3 target(x, y, z);
  // Uses the same two stages as ButtleCurve, so the start position is taken on the first tick.
  mTimer.AddTimer(0, kBulletAcceleration, [this, startSpeed, acceleration, target, duration](int) {
    mTimer.RemoveTimer(kBulletAcceleration);
    GameObject* m = bullet.get();
    if (m == nullptr) return;
    struct State {
      Vector3 start{0.0f};
      float travelled = 0, t = 0, current = 0;
    };
    auto s = std::make_shared<State>();
    s->start = m->transform()->position();
    s->current = startSpeed;
    mTimer.AddTimer(0, kBulletAcceleration, [this, s, acceleration, target, duration](int) {
      GameObject* mm = bullet.get();
      if (mm == nullptr) return;
      s->t = Progress(s->t, duration);
      // The distance is counted from the fixed start, and the speed grows after it is used. Start
      // speed 1, acceleration 10 and ticks of 0.1 s give distances of 1, 3 and 6.
      s->travelled += s->current;  // per tick, not scaled by the frame time
      const Vector3 p = engine::math::MoveTowards(s->start, target, s->travelled);
      s->current += acceleration * engine::Time::deltaTime();
      FaceAndPlace(mm->transform(), p);
      // Time ends the flight, not arrival, so the duration also decides how far a slow projectile
      // gets.
      if (s->t >= 1.0f) mTimer.RemoveTimer(kBulletAcceleration);
    });
  });
}

void FightBullet::TryBoundMove(float sx, float sy, float sz, float ex, float ey, float ez, float moveSpeed) {
  EntityModel::RequireFinite("FightBullet.TryBoundMove", "the points or speed", {sx, sy, sz, ex, ey, ez, moveSpeed});
  const Vector3 start(sx, sy, sz);
  const Vector3 end(ex, ey, ez);
  GameObject* model = bullet.get();
  engine::Debug::Log("pos=" + patterns::VectorText(start) + "end=" + patterns::VectorText(end) +
                     (model ? model->name() : std::string()));
  // Counts down from the full distance. From (0,0,0) to (10,0,0) at speed 5, a first tick of 0.1 s
  // leaves 9.5 and puts the model at x 0.5, wherever it stood before.
  auto remaining = std::make_shared<float>(engine::math::Magnitude(end - start));
  mTimer.AddTimer(0, kTryBoundMove, [this, start, end, moveSpeed, remaining](int) {
    GameObject* m = bullet.get();
    if (m == nullptr) return;
    *remaining -= moveSpeed * engine::Time::deltaTime();
    // The point `remaining` short of the end towards the start; past the end once negative.
    FaceAndPlace(m->transform(), engine::math::MoveTowards(end, start, *remaining));
  });
}

void FightBullet::MoveSCurve(float x, float y, float z, float moveSpeed, float length) {
  EntityModel::RequireFinite("FightBullet.MoveSCurve", "the target, speed or length", {x, y, z, moveSpeed, length});
  GameObject* model = bullet.get();
  std::shared_ptr<const engine::AnimationCurve> own = patterns::OwnCurve(model);
  if (own == nullptr) return;
  const Vector3 start = model->transform()->position();
  const Vector3 target(x, y, z);
  // The length is a divisor below, and a target on the start would give no direction to fly in.
  if (length <= 0 || patterns::IsZero(target - start)) {
    engine::Debug::LogWarning("FightBullet.MoveSCurve: needs a length above 0 and a target away from the model: nothing moves");
    return;
  }
  const engine::Quaternion q = engine::math::LookRotation(target - start);
  // The target only sets the direction; the length sets the end. From the origin towards (0,0,3)
  // with length 10, the end is (0,0,10).
  const Vector3 end = start + engine::math::Normalize(target - start) * length;
  const Vector3 side = q * Vector3(1.0f, 0.0f, 0.0f);
  auto t = std::make_shared<float>(0.0f);
  mTimer.AddTimer(0, kMoveSCurve, [this, start, end, side, moveSpeed, length, t, own](int) {
    GameObject* m = bullet.get();
    if (m == nullptr) return;
    *t += moveSpeed * engine::Time::deltaTime();
    const Vector3 base = engine::math::MoveTowards(end, start, length - *t);
    // The sideways offset is the curve's x value at the share of the length covered, so 5 of 10
    // units samples it at 0.5.
    Place(m->transform(), base + side * engine::AnimationCurve::EvaluateAxis(own->curveX, *t / length));
  });
}

void FightBullet::ButtleMove(std::int32_t memberId, float moveSpeed, float turnRate) {
  EntityModel::RequireFinite("FightBullet.ButtleMove", "the speed or turn rate", {moveSpeed, turnRate});
  std::shared_ptr<FightMember> m = FightManager::GetInstance()->GetFightMember(memberId);
  GameObject* targetModel = m ? m->member.get() : nullptr;
  // An id without a model is an error for the script here, whereas MoveCurve returns quietly.
  if (targetModel == nullptr)
    throw engine::ScriptError("FightBullet.ButtleMove: no combatant " + std::to_string(memberId) + " with a model");
  struct State {
    engine::Handle<GameObject> target;
    float elapsed = 0;
    bool steering = true;
  };
  auto s = std::make_shared<State>();
  s->target = engine::Handle<GameObject>::From(targetModel);
  mTimer.AddTimer(0, kButtleMove, [this, s, moveSpeed, turnRate](int) {
    GameObject* model = bullet.get();
    if (model == nullptr) return;
    Transform* t = model->transform();
    const float dt = engine::Time::deltaTime();
    s->elapsed += dt;
    // The tick that reaches the limit does not turn the model but still moves it. Clearing the
    // flag keeps the message to one per flight.
    if (s->elapsed >= kSteerSeconds && s->steering) {
      engine::Debug::Log("停止旋转");
      s->steering = false;
    } else if (s->steering) {
      // A target gone holds the heading until steering ends.
      if (GameObject* target = s->target.get()) {
        const Vector3 to = target->transform()->position() - t->position();
        if (!patterns::IsZero(to)) {
          const engine::Quaternion desired = engine::math::LookRotation(to);
          // Closes a share of the remaining turn: rate 3 with a tick of 0.1 s covers 0.3 of it.
          // The clamp keeps a long tick from turning past the target.
          t->set_rotation(engine::math::Lerp(t->rotation(), desired, std::clamp(turnRate * dt, 0.0f, 1.0f)));
          const Vector3 e = t->eulerAngles();
          // Keeps only the y and z angles of the blended rotation.
          SetWorldEuler(t, Vector3(0.0f, e.y, e.z));
        }
      }
    }
    // Runs after the turn, so this tick already moves along the new heading.
    Place(t, t->position() + t->forward() * (moveSpeed * dt));
  });
}

void FightBullet::MoveCurve(std::int32_t memberId, float bendAngle) {
  EntityModel::RequireFinite("FightBullet.MoveCurve", "the angle", {bendAngle});
  std::shared_ptr<FightMember> m = FightManager::GetInstance()->GetFightMember(memberId);
  GameObject* targetModel = m ? m->member.get() : nullptr;
  if (targetModel == nullptr) return;
  // Changed only once a target is found, so a failed call leaves a running flight's progress
  // alone. Neither flag is set back when this flight ends.
  ctime = 0;
  isMove = false;
  canTrigger = false;
  // The angle splits the bend between two axes: 0 degrees uses only the curve's y, 90 degrees only
  // its x. The z part is not affected.
  const float s = std::sin(bendAngle * patterns::kDegToRad);
  const float c = std::cos(bendAngle * patterns::kDegToRad);
  struct State {
    engine::Handle<GameObject> target;
    Vector3 last{0.0f};  // the target's last known position
    float scale = 0;     // a tenth of the start point's distance to the target at the call
  };
  auto st = std::make_shared<State>();
  st->target = engine::Handle<GameObject>::From(targetModel);
  st->last = targetModel->transform()->position();
  st->scale = engine::math::Magnitude(st->last - StartPoint) * 0.1f;
  // Held weakly so that the timer does not keep a removed combatant alive.
  std::weak_ptr<FightMember> member = m;
  mTimer.AddTimer(0, flightkeys::kCurveKey, [this, st, s, c, memberId, member](int) {
    GameObject* model = bullet.get();
    if (model == nullptr) return;
    Transform* t = model->transform();
    if (GameObject* target = st->target.get()) st->last = target->transform()->position();
    // Speed 20 with ticks of 0.05 s adds 0.1 each time, about ten ticks to arrive. Speed, curve
    // and StartPoint are read afresh, so changes during the flight take effect.
    ctime += engine::Time::deltaTime() * static_cast<float>(speed) * 0.1f;
    const engine::Quaternion q = engine::math::LookRotation(st->last - StartPoint);
    const Vector3 rate = curve ? curve->rate : Vector3(1.0f);
    const auto axis = [this](std::shared_ptr<const engine::AnimationCurve> engine::AnimationCurve::*a, float at) {
      return curve ? engine::AnimationCurve::EvaluateAxis((*curve).*a, at) : 0.0f;
    };
    const Vector3 bend(axis(&engine::AnimationCurve::curveX, ctime) * rate.x * s,
                       axis(&engine::AnimationCurve::curveY, ctime) * rate.y * c,
                       axis(&engine::AnimationCurve::curveZ, ctime) * rate.z);
    // The bend is turned to face the target's latest position, but its scale stays as it was at
    // the call: a distance of 20 gives 2, so a curve value of 1.5 bends by 3 units.
    FaceAndPlace(t, engine::math::Lerp(StartPoint, st->last, ctime) + (q * bend) * st->scale);
    model->SetActive(ctime < 1.0f);
    curveTimeId = flightkeys::kCurveKey;
    if (ctime < 1.0f) return;
    // Removed before the event, so a handler that starts a new curve under this key does not lose
    // it.
    mTimer.RemoveTimer(flightkeys::kCurveKey);
    // The hit on the target, while it is still the registered combatant.
    std::shared_ptr<FightMember> alive = member.lock();
    // Comparing the object as well as the id keeps a newcomer that took over the id from receiving
    // this hit.
    if (alive && FightManager::GetInstance()->GetFightMember(memberId) == alive)
      Raise(EventNames::CALLBACK_BULLET_MEMBER_COLLISION, memberId);
  });
}

void FightBullet::Refreshen(float sx, float sy, float sz, float tx, float ty, float tz) {
  EntityModel::RequireFinite("FightBullet.Refreshen", "the points", {sx, sy, sz, tx, ty, tz});
  GameObject* model = bullet.get();
  if (model == nullptr) return;
  Transform* t = model->transform();
  t->set_position(Vector3(sx, sy, sz));
  const Vector3 target(tx, ty, tz);
  // Compared after the move, so the model faces the target from its new place; a target on that
  // very point keeps the old rotation.
  if (!patterns::IsZero(target - t->position())) t->LookAt(target);
}
