// The flight dispatcher Move with its keywords, the per-frame movers, the timer flights and the
// direct movers.

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "battle/ComponentRefrence.h"
#include "battle/FightManager.h"
#include "combatants/EntityModel.h"
#include "combatants/FightMember.h"
#include "engine/assets/animation_curve.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/time.h"
#include "engine/physics/colliders.h"
#include "engine/physics/physics.h"
#include "host/EventManager.h"
#include "host/EventNames.h"
#include "host/RefObject.h"
#include "projectiles/FightBullet.h"
#include "projectiles/FlightKeys.h"

using engine::GameObject;
using engine::Transform;
using engine::Vector3;

namespace {

using flightkeys::kCurveKey;
using flightkeys::kMoveLineKey;
using flightkeys::kMoveToTargetKey;
using flightkeys::kRadToDeg;
using flightkeys::kWanderKey;

// A missing curve reads as 0 on each axis, so the flight runs straight.
float Axis(const std::shared_ptr<const engine::AnimationCurve>& c,
           std::shared_ptr<const engine::AnimationCurve> engine::AnimationCurve::*axis, float t) {
  return c ? engine::AnimationCurve::EvaluateAxis((*c).*axis, t) : 0.0f;
}

// The neutral value is 1, not 0, because it multiplies the axis values.
Vector3 Rate(const std::shared_ptr<const engine::AnimationCurve>& c) { return c ? c->rate : Vector3(1.0f); }

bool IsZero(const Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

}  // namespace

// Works in two parts: it stores the state that RunMover uses on later frames, then does the
// keyword's one-time set-up. Keywords flown by a timer start that timer here.
void FightBullet::Move(const std::string& keyword, float x, float y, float z) {
  EntityModel::RequireFinite("FightBullet.Move", "the target", {x, y, z});
  engine::Debug::Log("进入Move" + keyword);
  pathwayIndex = keyword;
  // Resolved once so that the per-frame code switches on a value instead of comparing strings.
  mover_ = MoverOf(keyword);
  hasPathway = true;
  targetPos = Vector3(x, y, z);
  isMove = true;
  GameObject* model = bullet.get();
  Transform* t = model ? model->transform() : nullptr;
  // A target of exactly (0, 0, 0) counts as none: the set-up in this block is skipped, while the
  // mover and isMove stay set.
  if (t != nullptr && !IsZero(targetPos)) {
    const std::string& k = keyword;
    if (k == "parabolic") {
      ArcSetUp(t);
    } else if (k == "line" || k == "horizontal") {
      const Vector3 e = t->eulerAngles();
      SetWorldEuler(t, Vector3(0.0f, e.y, e.z));
    } else if (k == "line_1") {
      // Here the target is used as a direction. The next branch treats it as a point in the world.
      t->set_forward(targetPos);
    } else if (k == "line_2" || k == "wake" || k == "fireball") {
      if (!IsZero(targetPos - t->position())) t->LookAt(targetPos);
    } else if (k == "follow") {
      SetTransformToMember();
    } else if (k == "newLine") {
      SetBulletToForward(0);
    } else if (k == "newLine2" || k == "forwardLine") {
      FixedBulletX();
    } else if (k == "random_move") {
      StartWander();
    }
  }
  // Outside the block above, so a curve starts even with a zero target or no model. Its tick does
  // nothing until there is a model.
  if (keyword == "curve") StartCurve(false);
  if (keyword == "randomCurve") StartCurve(true);
}

// Words not listed, such as "line_1", "wake" or an unknown one, fall through to Line. The curve
// keywords get None because their timer places the projectile itself, and a mover would add to
// that.
FightBullet::Mover FightBullet::MoverOf(const std::string& k) {
  if (k == "parabolic") return Mover::Arc;
  if (k == "verticalLine") return Mover::Vertical;
  if (k == "follow") return Mover::Follow;
  if (k == "newLine" || k == "newLine2") return Mover::NewLine;
  if (k == "horizontal" || k == "curve" || k == "randomCurve" || k == "ray" || k == "none") return Mover::None;
  return Mover::Line;
}

void FightBullet::RunMover() {
  GameObject* model = bullet.get();
  if (model == nullptr) return;
  Transform* t = model->transform();
  const float dt = engine::Time::deltaTime();
  switch (mover_) {
    case Mover::Arc: ArcStep(t, dt); break;
    case Mover::Vertical:
      if (speed != 0) t->Translate(Vector3(0.0f, -1.0f, 0.0f) * (static_cast<float>(speed) * dt * static_cast<float>(direction)));
      break;
    case Mover::Follow: SetTransformToMember(); break;
    // The pitch is reset on each frame before the step, so the flight stays level even if
    // something tilted the model in between.
    case Mover::NewLine: {
      const Vector3 e = t->eulerAngles();
      SetWorldEuler(t, Vector3(0.0f, e.y, e.z));
      t->Translate(Vector3(0.0f, 0.0f, 1.0f) * (static_cast<float>(speed) * dt * static_cast<float>(direction)));
      break;
    }
    case Mover::None: break;  // no per-frame mover
    case Mover::Line: LineStep(t, dt); break;
  }
}

void FightBullet::LineStep(Transform* t, float dt) {
  t->Translate(Vector3(0.0f, 0.0f, 1.0f) * (static_cast<float>(speed) * dt * static_cast<float>(direction)));
  if (transverseSpeed > 0)
    t->Translate(Vector3(1.0f, 0.0f, 0.0f) * (static_cast<float>(transverseSpeed) * dt));
  else if (transverseSpeed < 0)
    t->Translate(Vector3(-1.0f, 0.0f, 0.0f) * (static_cast<float>(-transverseSpeed) * dt));
}

// T is half the flight time. With distance 20, speed 10 and both h and g at 10, T is 1, the upward
// speed 10 and the launch angle 45 degrees, turning at 45 per second: level after 1 s, nose down
// 45 at 2 s, when the height is back to 0.
void FightBullet::ArcSetUp(Transform* t) {
  if (!IsZero(targetPos - t->position())) t->LookAt(targetPos);
  time = 0;
  const float d = engine::math::Distance(t->position(), targetPos);
  // Used as the upward acceleration that sets the launch, with 0 meaning g. ArcStep pulls down
  // with g whatever is chosen here.
  const float h = verticalHeight == 0 ? g : verticalHeight;
  const float s = static_cast<float>(speed);
  // A speed that is not above 0 gives no time to the top: the projectile launches level.
  const float T = s > 0 ? d / s * 0.5f : 0.0f;
  verticalSpeed = T * h;
  angle = s > 0 ? std::atan(T * h / s) * kRadToDeg : 0.0f;
  const Vector3 e = t->eulerAngles();
  // The launch pitch replaces the one LookAt gave and keeps its yaw, so the aim has to come first.
  SetWorldEuler(t, Vector3(-angle, e.y, e.z));
  angleSpeed = T > 0 ? angle / T : 0.0f;
  // Fixed at launch: a later change to targetPos does not bend the arc.
  moveDirection = targetPos - t->position();
}

void FightBullet::ArcStep(Transform* t, float dt) {
  // Ends the flight once the height is below -3. The test precedes the step, so the projectile
  // stops on the frame after it crosses.
  if (t->position().y + 2.0f < -1.0f) {
    isMove = false;
    return;
  }
  // Advanced before use, so the vertical speed and the pitch below belong to the same moment.
  time += dt;
  const Vector3 step = engine::math::Normalize(moveDirection) * (static_cast<float>(speed) * dt) +
                       Vector3(0.0f, 1.0f, 0.0f) * ((verticalSpeed - time * g) * dt);
  Place(t, t->position() + step);
  const Vector3 e = t->eulerAngles();
  SetWorldEuler(t, Vector3(angleSpeed * time - angle, e.y, e.z));
}

void FightBullet::StartCurve(bool random) {
  const Vector3 target = targetPos;
  ctime = 0;
  // The sign picks the side the path bends to. A random curve also widens the bend.
  RandomValue = engine::Random::Range(0, 2) == 0 ? -1 : 1;
  if (random) RandomValue *= engine::Random::Range(2, 4);
  canTrigger = false;
  std::weak_ptr<FightBullet> self = weak_from_this();
  mTimer.AddTimer(0, kCurveKey, [this, self, target, random](int) {
    // Holds the projectile while the callback runs, since the report at its end can delete it.
    std::shared_ptr<FightBullet> keep = self.lock();
    GameObject* model = bullet.get();
    if (model == nullptr) return;
    Transform* t = model->transform();
    // A fraction of the path, not a distance: speed 10 takes one second and speed 5 two, however
    // far the target is.
    ctime += engine::Time::deltaTime() * static_cast<float>(speed) * 0.1f;
    // Turns the bend into the frame that faces the target, so curveX pushes sideways to the path
    // whatever its heading.
    const engine::Quaternion q = engine::math::LookRotation(target - StartPoint);
    const Vector3 rate = Rate(curve);
    const Vector3 bend(Axis(curve, &engine::AnimationCurve::curveX, ctime) * rate.x * static_cast<float>(RandomValue),
                       Axis(curve, &engine::AnimationCurve::curveY, ctime) * rate.y,
                       Axis(curve, &engine::AnimationCurve::curveZ, ctime) * rate.z);
    // The bend grows with the distance: over 20 units the scale is 2, so an axis value of 3 at
    // rate 1 shifts the point by 6.
    Vector3 p = engine::math::Lerp(StartPoint, target, ctime) + (q * bend) * (engine::math::Magnitude(targetPos - StartPoint) * 0.1f);
    if (random) p.y = 0;
    // Must come before Place: the facing is taken from the old position toward the new one, and
    // afterwards the two would coincide.
    if (!IsZero(p - t->position())) t->LookAt(p);
    Place(t, p);
    model->SetActive(ctime < 1.0f);
    const bool done = ctime >= 1.0f;
    if (done) mTimer.RemoveTimer(kCurveKey);
    // A plain curve looks for a hit only on arrival, a random one on each tick.
    if (!done && !random) return;
    // The first combatant close enough, found before anything is reported: the report may
    // delete combatants or this projectile.
    std::int32_t hit = 0;
    bool found = false;
    const Vector3 here = t->position();
    // Takes the first match in the dictionary's order, not the nearest. The limit is squared,
    // about 3.16 units. Inactive combatants count for random curves only.
    for (const auto& [memberId, member] : FightManager::GetInstance()->MemberDict) {
      if (!member || member->member.get() == nullptr) continue;
      if (engine::math::SqrMagnitude(member->member->transform()->position() - here) >= 10.0f) continue;
      if (!random && !member->IsActive()) continue;
      hit = memberId;
      found = true;
      break;
    }
    if (found) EventManager::GetInstance()->CallLuaFunc(EventNames::CALLBACK_BULLET_MEMBER_COLLISION, static_cast<int>(id), static_cast<int>(hit));
  });
}

// Glides from point to point inside the map's "NPC" box, bending each glide by the curve that is
// the first object of the model's RefObject. Without that curve or the box no timer is started.
void FightBullet::StartWander() {
  GameObject* model = bullet.get();
  if (model == nullptr) return;
  std::shared_ptr<const engine::AnimationCurve> own;
  if (auto* refs = model->GetComponent<RefObject>(); refs != nullptr && !refs->objects.empty())
    if (auto o = refs->objects.front().lock()) own = std::dynamic_pointer_cast<const engine::AnimationCurve>(o);
  GameObject* map = GameObject::Find("Map");
  Transform* area = map ? ComponentRefrence::FindChilder(map->transform(), CurrentMapID + "/NPC") : nullptr;
  // Falls back to the first child of "Map" when the path built from CurrentMapID finds nothing.
  if (area == nullptr && map != nullptr && map->transform()->childCount() > 0)
    area = map->transform()->GetChild(0)->Find("NPC");
  auto* box = area ? area->gameObject()->GetComponent<engine::BoxCollider>() : nullptr;
  if (own == nullptr || box == nullptr) {
    engine::Debug::LogWarning("FightBullet.Move: random_move needs a curve on the model and Map/<map>/NPC with a box collider");
    return;
  }
  // One glide from c to e: m is its length, i the distance covered so far in units, and q the
  // rotation that gives the sideways axis.
  struct Glide {
    Vector3 c{0.0f}, e{0.0f};
    float i = 0, m = 0;
    engine::Quaternion q = engine::QuaternionIdentity();
  };
  // Shared because pick is copied into the timer, and both must work on the same glide.
  auto glide = std::make_shared<Glide>();
  const Vector3 size = box->size();
  engine::Handle<Transform> areaHandle = engine::Handle<Transform>::From(area);
  auto pick = [this, glide, size, areaHandle] {
    Transform* a = areaHandle.get();
    GameObject* m = bullet.get();
    if (a == nullptr || m == nullptr) return;
    const engine::Vector2 u = engine::Random::insideUnitCircle();
    glide->c = m->transform()->position();
    // Scales a point in the unit circle by half the box, so goals fill an ellipse within it. In a
    // 40 by 20 box, (0.6, -0.8) lands 12 along x and -8 along z from the area's position.
    glide->e = a->position() + Vector3(u.x * size.x * 0.5f, 0.0f, size.z * u.y * 0.5f);
    glide->i = 0;
    glide->m = engine::math::Magnitude(glide->c - glide->e);
    glide->q = engine::math::LookRotation(glide->c - glide->e);
  };
  pick();
  std::weak_ptr<FightBullet> self = weak_from_this();
  mTimer.AddTimer(0, kWanderKey, [this, self, glide, pick, own](int) {
    std::shared_ptr<FightBullet> keep = self.lock();
    GameObject* m = bullet.get();
    if (m == nullptr) return;
    // A glide of length 0 fails this test and picks a new goal, so the division by m below is not
    // reached with 0. The tick that finds a glide finished only picks, and movement resumes on the
    // next one.
    if (glide->m > glide->i) {
      Place(m->transform(), engine::math::MoveTowards(glide->c, glide->e, glide->i) +
                                (glide->q * Vector3(1.0f, 0.0f, 0.0f)) * own->Evaluate(glide->i / glide->m));
      glide->i += engine::Time::deltaTime() * static_cast<float>(speed);
      return;
    }
    pick();
  });
}

// ArcSetUp reads this at launch, so it has to be set before Move is called with "parabolic". An
// arc in flight keeps its values.
void FightBullet::SetBulletVerticalHeight(float value) {
  EntityModel::RequireFinite("FightBullet.SetBulletVerticalHeight", "the height", {value});
  verticalHeight = value;
}

void FightBullet::SetBulletFixedAngle(bool flag, float x, float y, float z) {
  EntityModel::RequireFinite("FightBullet.SetBulletFixedAngle", "the angles", {x, y, z});
  isFixedAngle = flag;
  fixedAngle = Vector3(x, y, z);
}

// Flies on its own timer, apart from the mover chosen by Move, and reports out of range at the
// end. A zero direction means the world's z axis.
void FightBullet::MoveLine(float lineSpeed, float distance, const Vector3& dirIn) {
  EntityModel::RequireFinite("FightBullet.MoveLine", "the speed, distance or direction", {lineSpeed, distance, dirIn.x, dirIn.y, dirIn.z});
  engine::Debug::Log("方向是(" + std::to_string(dirIn.x) + ", " + std::to_string(dirIn.y) + ", " + std::to_string(dirIn.z) + ")");
  GameObject* model = bullet.get();
  if (model == nullptr) return;
  Vector3 dir = engine::math::Magnitude(dirIn) == 0.0f ? Vector3(0.0f, 0.0f, 1.0f) : dirIn;
  dir = engine::math::Normalize(dir);
  const Vector3 start = model->transform()->position();
  const Vector3 end = start + dir * distance;
  model->transform()->set_forward(dir);
  auto travelled = std::make_shared<float>(0.0f);
  std::weak_ptr<FightBullet> self = weak_from_this();
  mTimer.AddTimer(0, kMoveLineKey, [this, self, start, end, travelled, lineSpeed, distance](int) {
    std::shared_ptr<FightBullet> keep = self.lock();
    *travelled += lineSpeed * engine::Time::deltaTime();
    // Measured from the fixed start with the total distance, so steps do not add up rounding
    // errors and the last one stops at the end point.
    if (GameObject* m = bullet.get()) Place(m->transform(), engine::math::MoveTowards(start, end, *travelled));
    // Being exactly at the distance is not enough, so the report can come one tick after arrival.
    // The timer goes first because the receiver may delete the projectile. Without a model the
    // count still runs and the report is still made.
    if (*travelled > distance) {
      mTimer.RemoveTimer(kMoveLineKey);
      EventManager::GetInstance()->CallLuaFunc(EventNames::CALLBACK_BULLET_OUTRANGE, static_cast<int>(id));
    }
  });
}

// Aims once, at the call, and then flies straight ahead. It does not follow the combatant, and the
// timer has no arrival test of its own. If the node is not found, the present facing is kept.
void FightBullet::move_to_target(std::int32_t memberId, const std::string& node) {
  GameObject* model = bullet.get();
  if (model == nullptr) return;
  std::shared_ptr<FightMember> m = FightManager::GetInstance()->GetFightMember(memberId);
  GameObject* target = m ? m->member.get() : nullptr;
  if (target == nullptr) return;  // an unknown combatant: nothing happens
  if (Transform* n = ComponentRefrence::FindFrist(target->transform(), node))
    if (!IsZero(n->position() - model->transform()->position())) model->transform()->LookAt(n->position());
  std::weak_ptr<FightBullet> self = weak_from_this();
  mTimer.AddTimer(0, kMoveToTargetKey, [this, self](int) {
    std::shared_ptr<FightBullet> keep = self.lock();
    if (GameObject* b = bullet.get())
      b->transform()->Translate(Vector3(0.0f, 0.0f, 1.0f) * (static_cast<float>(speed) * engine::Time::deltaTime()));
  });
}

void FightBullet::MoveToTarget(GameObject* target, float ox, float oy, float oz) {
  EntityModel::RequireFinite("FightBullet.MoveToTarget", "the offset", {ox, oy, oz});
  moveTarget = engine::Handle<GameObject>::From(target);
  // An offset of all zeros leaves an earlier moveOffset in place; it does not clear it.
  if (ox != 0.0f || oy != 0.0f || oz != 0.0f) moveOffset = Vector3(ox, oy, oz);
}

void FightBullet::LookAtTarget(float x, float y, float z) {
  EntityModel::RequireFinite("FightBullet.LookAtTarget", "the point", {x, y, z});
  GameObject* model = bullet.get();
  // A point at the model's own position gives no direction to look in, so the facing stays.
  if (model != nullptr && !IsZero(Vector3(x, y, z) - model->transform()->position())) model->transform()->LookAt(Vector3(x, y, z));
}

// Makes one step for each call, along the facing, so a large step can carry it past the point. The
// next call then turns it back.
void FightBullet::MoveLookAtPosition(float x, float y, float z, float moveSpeed) {
  EntityModel::RequireFinite("FightBullet.MoveLookAtPosition", "the point or speed", {x, y, z, moveSpeed});
  GameObject* model = bullet.get();
  if (model == nullptr) return;
  LookAtTarget(x, y, z);
  Transform* t = model->transform();
  Place(t, t->position() + t->forward() * (moveSpeed * engine::Time::deltaTime()));
}

void FightBullet::MoveLookAtTarget(float x, float y, float z, float moveSpeed) {
  EntityModel::RequireFinite("FightBullet.MoveLookAtTarget", "the point or speed", {x, y, z, moveSpeed});
  lookTarget = Vector3(x, y, z);
  GameObject* model = bullet.get();
  if (model == nullptr) return;
  // The step is a hundredth of moveSpeed per call, whatever the frame time: 150 moves 1.5 units.
  // Unlike MoveLookAtPosition, it stops at the point.
  Place(model->transform(), engine::math::MoveTowards(model->transform()->position(), lookTarget, moveSpeed / 100.0f));
  LookAtTarget(x, y, z);
}

void FightBullet::ReboundBullet() {
  GameObject* model = bullet.get();
  if (model == nullptr) return;
  Transform* t = model->transform();
  const int wall = engine::LayerMask::NameToLayer("Wall");
  engine::RaycastHit hit;
  // The layer is tested first because shifting by a negative number is undefined. Only a wall
  // within 5 units ahead turns the projectile.
  if (wall < 0 || !engine::Physics::Raycast(t->position(), t->forward(), &hit, 5.0f, 1 << wall)) return;
  const Vector3 r = engine::math::Reflect(hit.point - t->position(), hit.normal);
  // The height is dropped to keep the flight level: heading (1, 0, 1) into a wall with normal (-1,
  // 0, 0) leaves along (-1, 0, 1). A purely vertical result keeps the old facing.
  if (r.x != 0.0f || r.z != 0.0f) t->set_forward(Vector3(r.x, 0.0f, r.z));
}

// Used once by Move and then on each frame by RunMover. While the owner or its model is missing,
// the projectile stays where it is.
void FightBullet::SetTransformToMember() {
  GameObject* model = bullet.get();
  std::shared_ptr<FightMember> owner = FightManager::GetInstance()->GetFightMember(MemberId);
  GameObject* ownerModel = owner ? owner->member.get() : nullptr;
  if (model == nullptr || ownerModel == nullptr) return;
  SetWorldEuler(model->transform(), ownerModel->transform()->eulerAngles());
  Place(model->transform(), owner->GetPosition());
}

// Takes the position from the owner's "Bullet" node but the yaw from the owner's model, so a
// turned node does not affect the aim. An owner at yaw 90 with a at 30 gives 120.
void FightBullet::SetBulletToForward(float a) {
  EntityModel::RequireFinite("FightBullet.SetBulletToForward", "the angle", {a});
  GameObject* model = bullet.get();
  std::shared_ptr<FightMember> owner = FightManager::GetInstance()->GetFightMember(MemberId);
  GameObject* ownerModel = owner ? owner->member.get() : nullptr;
  if (model == nullptr || ownerModel == nullptr) return;
  GameObject* hang = nullptr;
  try {
    hang = FightManager::GetInstance()->GetMemberHandingNode(MemberId, "Bullet");
  } catch (const std::exception&) {
    // A failed lookup is treated like a missing node: the projectile is neither moved nor turned.
    hang = nullptr;
  }
  if (hang == nullptr) return;
  Transform* t = model->transform();
  Place(t, hang->transform()->position());
  const Vector3 e = ownerModel->transform()->eulerAngles();
  SetWorldEuler(t, Vector3(0.0f, e.y + a, e.z));
}

// Clears the pitch and keeps yaw and roll. For "newLine2" RunMover repeats this on each frame,
// while for "forwardLine" it happens only at the start.
void FightBullet::FixedBulletX() {
  GameObject* model = bullet.get();
  if (model == nullptr) return;
  const Vector3 e = model->transform()->eulerAngles();
  SetWorldEuler(model->transform(), Vector3(0.0f, e.y, e.z));
}
