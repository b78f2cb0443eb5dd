// The director's geometry for the scripts: combatants in fans, circles and spheres, distances,
// line of sight, headings, random points, and moves of scene objects that stop at walls.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "battle/FightManager.h"
#include "battle/TriggerEvent.h"
#include "combatants/EntityModel.h"
#include "combatants/FightMember.h"
#include "engine/core/game_object.h"
#include "engine/core/input.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/script_error.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/physics/colliders.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/tween/tween.h"
#include "host/SceneObjectHelper.h"

namespace {

using engine::Vector3;
namespace math = engine::math;

// Replaces both the radius and the angle for bosses in the fan test.
constexpr float kBossReach = 20.0f;
// The casts of the move tests run this far whatever the distance to the target, so their callers
// must compare a hit with the target.
constexpr float kMoveTestLength = 100.0f;

// The local shared pointer ends with this call, so the reference holds only as long as another
// owner keeps the combatant. Don't keep it across a removal.
FightMember& MemberOf(const FightManager& fm, std::int32_t id, const char* op) {
  const std::shared_ptr<FightMember> m = fm.GetFightMember(id);
  if (!m) throw engine::ScriptError(std::string("FightManager.") + op + ": no combatant " + std::to_string(id));
  return *m;
}

// A combatant can be filed without a live model; callers that need its transform come through
// here, so both cases end in a ScriptError that names the operation and the id.
engine::GameObject* ModelOf(const FightManager& fm, std::int32_t id, const char* op) {
  engine::GameObject* model = MemberOf(fm, id, op).member.get();
  if (model == nullptr)
    throw engine::ScriptError(std::string("FightManager.") + op + ": combatant " + std::to_string(id) + " has no model");
  return model;
}

engine::Transform* Require(engine::GameObject* object, const char* op) {
  if (object == nullptr) throw engine::ScriptError(std::string("FightManager.") + op + ": the scene object is nil");
  return object->transform();
}

engine::Camera& MainCameraFor(const char* op) {
  engine::Camera* cam = engine::Camera::main();
  if (cam == nullptr) throw engine::ScriptError(std::string("FightManager.") + op + ": no main camera");
  return *cam;
}

std::string Text(const Vector3& v) {
  char buf[96];
  // Text too long for the buffer is cut off by snprintf, not written past its end.
  std::snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f)", static_cast<double>(v.x), static_cast<double>(v.y),
                static_cast<double>(v.z));
  return buf;
}

// The move target of both tweened moves: offsets along the object's right and forward.
Vector3 OffsetTarget(const engine::Transform& t, const Vector3& to, float ox, float oz) {
  // The axes are the object's own at the moment of the call, so later turns don't change the
  // target.
  return to + t.right() * ox + t.forward() * oz;
}

// Starts the world-position move and answers the target.
Vector3 StartMove(engine::Transform* t, const Vector3& target, float duration, float delay) {
  // The tween goes on after the return, so the answer is where the object will arrive, not where
  // it is.
  engine::Tweens::Move(t, target, duration)->SetDelay(delay);
  return target;
}

// Turns a heading by angle degrees about up, as Euler angles added to the look rotation's.
Vector3 TurnedHeading(float sx, float sz, float ex, float ez, float angle) {
  // Height is left out, so the look rotation has only a yaw: a yaw of 30 turned by 60 becomes 90.
  // The result has length 1 and callers scale it by their distance.
  const Vector3 h(ex - sx, 0.0f, ez - sz);
  const engine::Quaternion look = math::LookRotation(h);  // identity for a zero heading
  const Vector3 euler = math::EulerAngles(look) + math::EulerAngles(math::AngleAxis(angle, engine::vec3::up));
  return math::Euler(euler) * engine::vec3::forward;
}

}  // namespace

// The fan's tip is the end point, not the start; the start only gives the direction in which it
// opens. The list is a member shared by all the fan queries, so the next one overwrites it: copy
// the ids if they must last.
std::vector<std::int32_t>& FightManager::GetFanArearMember(float sx, float sy, float sz, float ex, float ey, float ez,
                                                           float radius, float angle) {
  const Vector3 end(ex, ey, ez);
  const Vector3 dir = end - Vector3(sx, sy, sz);
  ArearMember.clear();
  for (const auto& [id, member] : MemberDict) {
    if (!member) continue;
    const Vector3 d = member->GetPosition() - end;
    const float distance = math::Magnitude(d);
    // The angle is measured to either side of the direction, so 45 covers a fan of 90 degrees. The
    // radius itself is outside and the angle itself inside. A boss counts within kBossReach in any
    // direction, so the caller's radius has no effect on it.
    const bool in = member->isBoss ? distance <= kBossReach : distance < radius && math::Angle(dir, d) <= angle;
    if (in) ArearMember.push_back(id);
  }
  return ArearMember;
}

// The tip lies the offset plus one forward vector ahead of the combatant: with a forward of length
// 1 and an offset of 1, it is 2 units in front. The combatant itself isn't filtered out by id.
std::vector<std::int32_t>& FightManager::GetFanArearMember(std::int32_t memberId, float radius, float angle,
                                                           float offset) {
  FightMember& m = MemberOf(*this, memberId, "GetFanArearMember");
  const Vector3 p = m.GetPosition();
  const Vector3 f = m.GetForward();
  const Vector3 start = p + math::Normalize(f) * offset;
  const Vector3 end = start + f;
  return GetFanArearMember(start.x, start.y, start.z, end.x, end.y, end.z, radius, angle);
}

std::vector<std::int32_t>& FightManager::GetFanArearMemberToCircular(float x, float y, float z, float radius) {
  // Two directions are never more than 180 degrees apart, so 360 lets every direction through and
  // only the distance decides. The zero start is just a filler for the direction.
  return GetFanArearMember(0.0f, 0.0f, 0.0f, x, y, z, radius, 360.0f);
}

// Tests colliders, triggers included, where the fan queries test positions. The id comes from the
// TriggerEvent on the collider's own object, and an object with two colliders in the sphere is
// listed twice. The result has its own shared list, which the fan queries leave alone.
std::vector<std::int32_t>& FightManager::OverlapMemberInSphere(float x, float y, float z, float radius) {
  ids.clear();
  for (engine::Collider* c : engine::Physics::OverlapSphere(Vector3(x, y, z), radius, engine::Physics::kAllLayers,
                                                             engine::QueryTriggerInteraction::Collide)) {
    engine::GameObject* go = c->gameObject();
    if (go == nullptr || !(go->CompareTag("Monster") || go->CompareTag("Player"))) continue;
    if (auto* relay = go->GetComponent<TriggerEvent>()) ids.push_back(relay->id);
  }
  return ids;
}

float FightManager::GetClosestFightManager(std::int32_t selfId, std::int32_t otherId, const std::string& node) const {
  try {
    engine::GameObject* self = ModelOf(*this, selfId, "GetClosestFightManager");
    engine::GameObject* other = ModelOf(*this, otherId, "GetClosestFightManager");
    engine::Transform* target = other->transform();
    // "Root" stands for the model's own transform and needs no search; other names are looked up
    // below it.
    if (node != "Root") {
      target = SceneObjectHelper::FindFrist(other->transform(), node);
      if (target == nullptr)
        throw engine::ScriptError("combatant " + std::to_string(otherId) + " has no node '" + node + "'");
    }
    return math::Distance(self->transform()->position(), target->position());
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string("GetClosestFightManager=ERR=:") + e.what());
    // A failed lookup ends up as a very large distance, so a script looking for the nearest
    // combatant passes over it.
    return 9999.0f;
  }
}

// Unlike GetClosestFightManager, a missing combatant or model throws to the caller here.
float FightManager::GetClosestFightMemberByV3(std::int32_t selfId, float x, float y, float z) const {
  return math::Distance(ModelOf(*this, selfId, "GetClosestFightMemberByV3")->transform()->position(), Vector3(x, y, z));
}

bool FightManager::CheckNoObstacleMember(std::int32_t selfId, std::int32_t otherId) const {
  // Both ends are raised by half a unit, so the ray doesn't run along the ground at the models'
  // origins.
  const Vector3 lift(0.0f, 0.5f, 0.0f);
  const Vector3 a = ModelOf(*this, selfId, "CheckNoObstacleMember")->transform()->position() + lift;
  const Vector3 b = ModelOf(*this, otherId, "CheckNoObstacleMember")->transform()->position() + lift;
  // All hits are needed, as the first may be a combatant with a wall behind it. The length ends at
  // the other combatant, so a wall further on doesn't count. Blocking goes by tag here, not by
  // layer.
  for (const engine::RaycastHit& hit : engine::Physics::RaycastAll(a, b - a, math::Distance(a, b))) {
    engine::GameObject* go = hit.collider != nullptr ? hit.collider->gameObject() : nullptr;
    if (go != nullptr && (go->CompareTag("Obstacle") || go->CompareTag("Wall"))) return false;
  }
  return true;
}

float FightManager::GetDistance(float x1, float y1, float z1, float x2, float y2, float z2) {
  return math::Distance(Vector3(x1, y1, z1), Vector3(x2, y2, z2));
}

// Measures from the end point on, keeping its height. From (0, 0) to (0, 10) in x and z, with
// distance 5 and angle 0, the answer is at z 15.
Vector3 FightManager::GetDirectionPosition(float sx, float, float sz, float ex, float ey, float ez, float distance,
                                           float angle) {
  return Vector3(ex, ey, ez) + TurnedHeading(sx, sz, ex, ez, angle) * distance;
}

// The same heading measured from the start point: the example of GetDirectionPosition gives z 5
// here, at the start's height.
Vector3 FightManager::GetDirectionPosition4Start(float sx, float sy, float sz, float ex, float, float ez,
                                                 float distance, float angle) {
  return Vector3(sx, sy, sz) + TurnedHeading(sx, sz, ex, ez, angle) * distance;
}

// The direction isn't normalised, so its length counts: length 2 with distance 3 moves the point
// by 6.
Vector3 FightManager::GetTargetPoint(float sx, float sy, float sz, float ox, float oy, float oz, float distance) {
  return Vector3(sx, sy, sz) + Vector3(ox, oy, oz) * distance;
}

// The angles, in degrees, of a look from the first point to the second; swapping the points turns
// it round.
Vector3 FightManager::GetTwoPointEulerAngle(float x1, float y1, float z1, float x2, float y2, float z2) {
  return math::EulerAngles(math::LookRotation(Vector3(x2 - x1, y2 - y1, z2 - z1)));
}

Vector3 FightManager::GetRoundPosition(float x, float y, float z, float distance, float angle) {
  // The angle is in degrees, from the x axis towards z. With distance 5, angle 0 gives x + 5 and
  // angle 90 gives about z + 5, as pi is taken as 3.14.
  const double r = static_cast<double>(angle) * 3.14 / 180.0;
  return Vector3(static_cast<float>(x + std::cos(r) * distance), y, static_cast<float>(z + std::sin(r) * distance));
}

Vector3 FightManager::GetPlayerAround(std::int32_t memberId, float radius) const {
  const Vector3 p = MemberOf(*this, memberId, "GetPlayerAround").GetPosition();
  return GetPositionAround(p.x, p.y, p.z, radius);
}

Vector3 FightManager::GetPositionAround(float x, float y, float z, float radius) {
  // The point lies anywhere in the disc, not only on its rim. The circle's second coordinate
  // becomes z, so the height stays.
  const engine::Vector2 u = engine::Random::insideUnitCircle();
  return Vector3(x, y, z) + Vector3(u.x, 0.0f, u.y) * radius;
}

Vector3 FightManager::GetMembersCenter(std::int32_t selfId, std::int32_t otherId) const {
  const Vector3 p1 = ModelOf(*this, selfId, "GetMembersCenter")->transform()->position();
  const std::shared_ptr<FightMember> other = GetFightMember(otherId);
  // Only the first combatant is required; without the second, or its model, the centre is the
  // first one's position.
  if (!other || other->member.get() == nullptr) return p1;
  const Vector3 p2 = other->member.get()->transform()->position();
  engine::Camera& cam = MainCameraFor("GetMembersCenter");
  const Vector3 s1 = cam.WorldToScreenPoint(p1), s2 = cam.WorldToScreenPoint(p2);
  const auto w = static_cast<float>(engine::Screen::width());
  // When the two stand near opposite screen edges, the second is pulled inwards before averaging.
  // On a 1920 wide screen, with the first at 400 and the second at 1800, the second counts as
  // 1620, at its own screen height and depth.
  if (s1.x < 500.0f && s2.x > w - 300.0f) return (p1 + cam.ScreenToWorldPoint(Vector3(w - 300.0f, s2.y, s2.z))) * 0.5f;
  // The mirrored case: with the first at 1500 and the second at 100, the second counts as 300.
  if (s2.x < 300.0f && s1.x > w - 500.0f) return (p1 + cam.ScreenToWorldPoint(Vector3(300.0f, s2.y, s2.z))) * 0.5f;
  return (p1 + p2) * 0.5f;
}

Vector3 FightManager::SetEffectAngle(engine::GameObject* object, float x, float y, float z) {
  engine::Transform* t = Require(object, "SetEffectAngle");
  t->LookAt(Vector3(x, y, z));
  // The pitch towards the target must be read before the next assignment replaces it with 90,
  // since it is part of the answer.
  const float a = t->eulerAngles().x;
  const Vector3 e = t->eulerAngles();
  t->set_eulerAngles(Vector3(90.0f, e.y, e.z));
  // Read back from the transform, because a rotation may return its angles as a different but
  // equal set.
  const Vector3 after = t->eulerAngles();
  return Vector3(a, after.y, after.z);
}

Vector3 FightManager::WorldToCameraPosition(float x, float y, float z) {
  engine::Camera& cam = MainCameraFor("WorldToCameraPosition");
  return cam.ScreenToWorldPoint(cam.WorldToScreenPoint(Vector3(x, y, z)));
}

Vector3 FightManager::MouseToWorldPosition(const std::string& layer) {
  engine::Camera& cam = MainCameraFor("MouseToWorldPosition");
  const int number = engine::LayerMask::NameToLayer(layer);
  // A negative layer number can't be turned into a mask bit, so it is stopped before the cast.
  if (number < 0) {
    engine::Debug::LogError("FightManager.MouseToWorldPosition: unknown layer '" + layer + "'");
    return Vector3(0.0f);
  }
  const engine::Ray ray = cam.ScreenPointToRay(engine::Input::mousePosition());
  engine::RaycastHit hit;
  // Only the named layer is tested, so objects on other layers in front don't block the click. A
  // miss within 200 units gives the zero vector, as an unknown layer does.
  if (!engine::Physics::Raycast(ray.origin, ray.direction, &hit, 200.0f, engine::Physics::LayerBit(number)))
    return Vector3(0.0f);
  engine::Debug::Log("click object name is " + hit.collider->gameObject()->name() + " , hit point " + Text(hit.point));
  return hit.point;
}

std::vector<Vector3> FightManager::GetLinePosDict(engine::GameObject* object, float interval) {
  engine::Transform* t = Require(object, "GetLinePosDict");
  const Vector3 f = t->forward();
  const Vector3 p0 = t->position();
  engine::RaycastHit hit;
  const bool stopped =
      engine::Physics::Raycast(p0, f, &hit, 500.0f, engine::LayerMask::GetMask({"Wall", "BossWall", "Ground"}));
  std::vector<Vector3> points;
  Vector3 p = p0;
  for (int i = 0; i < 30; ++i) {
    // The first point is already one interval ahead of the object. Without a hit all 30 points are
    // returned.
    p = p + f * interval;
    points.push_back(p);
    if (!stopped) continue;
    const Vector3& s = hit.point;
    // Passing the hit is judged on x, and on z only when x is equal. The point that reaches or
    // passes it is still included: from x 0 with interval 2 and a hit at 5, the points are 2, 4
    // and 6.
    if (p0.x != s.x) {
      if ((p0.x < s.x && p.x >= s.x) || (p0.x > s.x && p.x <= s.x)) break;
    } else if ((p0.z < s.z && p.z >= s.z) || (p0.z > s.z && p.z <= s.z)) {
      break;
    }
  }
  return points;
}

bool FightManager::SphereCast(float sx, float sy, float sz, float radius, std::int32_t mask, float dx, float dy,
                              float dz) {
  Vector3 dir(dx, dy, dz);
  // A cast needs a direction, so a zero one is replaced by negative z.
  if (math::SqrMagnitude(dir) == 0.0f) dir = Vector3(0.0f, 0.0f, -1.0f);
  return engine::Physics::SphereCast(Vector3(sx, sy, sz), radius, dir, nullptr, kMoveTestLength, mask);
}

Vector3 FightManager::DoMoveToSphereCast(engine::GameObject* object, float x, float y, float z, float duration,
                                         float ox, float, float oz, float delay, bool outWall, float radius,
                                         bool outObstacle) {
  // A null object gives the zero vector and starts no move, where GameObjcetMove throws.
  if (object == nullptr) return Vector3(0.0f);
  EntityModel::RequireFinite("FightManager.DoMoveToSphereCast", "the target", {x, y, z, ox, oz, duration, delay, radius});
  engine::Transform* t = object->transform();
  const Vector3 p0 = t->position();
  Vector3 target = OffsetTarget(*t, Vector3(x, y, z), ox, oz);
  const Vector3 dir = math::Normalize(target - p0);
  std::int32_t mask = 0;
  // outObstacle is looked at first and leaves only walls to stop the move, whatever outWall says.
  // With outWall alone the mask stays 0 and nothing is tested.
  if (outObstacle) mask = engine::LayerMask::GetMask({"Wall"});
  else if (!outWall) mask = engine::LayerMask::GetMask({"Wall", "Obstacle"});
  engine::RaycastHit hit;
  // A hit counts only if it is nearer than the target. For a target 10 away, a wall at 30 changes
  // nothing, while one at 6 ends the move at its contact point.
  if (mask != 0 && engine::Physics::SphereCast(p0, radius, dir, &hit, kMoveTestLength, mask) &&
      math::SqrMagnitude(hit.point - p0) < math::SqrMagnitude(target - p0))
    target = hit.point;
  return StartMove(t, target, duration, delay);
}

Vector3 FightManager::DoMoveToPosition(engine::GameObject* object, float x, float y, float z, float duration, float ox,
                                       float, float oz, float delay, bool outWall, bool hitBack, bool outObstacle) {
  if (object == nullptr) return Vector3(0.0f);
  EntityModel::RequireFinite("FightManager.DoMoveToPosition", "the target", {x, y, z, ox, oz, duration, delay});
  engine::Transform* t = object->transform();
  const Vector3 p0 = t->position();
  Vector3 target = OffsetTarget(*t, Vector3(x, y, z), ox, oz);
  const Vector3 dir = math::Normalize(target - p0);
  std::int32_t mask = 0;
  // Here outWall comes first: when set, there is no test at all, whatever outObstacle says. Unlike
  // DoMoveToSphereCast this is a thin ray, and ground and boss walls stop it too.
  if (outObstacle && !outWall) mask = engine::LayerMask::GetMask({"Ground", "Wall", "BossWall"});
  else if (!outObstacle && !outWall) mask = engine::LayerMask::GetMask({"Obstacle", "Wall", "Ground", "BossWall"});
  engine::RaycastHit hit;
  if (mask != 0 && engine::Physics::Raycast(p0, dir, &hit, kMoveTestLength, mask)) {
    // The shift follows the object's facing, not the move. An object pushed backwards into a wall
    // 6 away stops 4 away, 2 units in front of it.
    const Vector3 h = hitBack ? hit.point + t->forward() * 2.0f : hit.point;
    if (math::SqrMagnitude(h - p0) < math::SqrMagnitude(target - p0)) target = h;
  }
  return StartMove(t, target, duration, delay);
}

// Only computes the point and moves nothing. Unlike the tweened moves it also uses the offset
// along the object's up.
Vector3 FightManager::SetDoMoveToPosition(engine::GameObject* object, float x, float y, float z, float ox, float oy,
                                          float oz) {
  if (object == nullptr) return Vector3(0.0f);
  const engine::Transform* t = object->transform();
  return Vector3(x, y, z) + t->right() * ox + t->up() * oy + t->forward() * oz;
}

void FightManager::GameObjcetMove(engine::GameObject* object, float x, float y, float z, float speed) {
  engine::Transform* t = Require(object, "GameObjcetMove");
  EntityModel::RequireFinite("FightManager.GameObjcetMove", "the target or speed", {x, y, z, speed});
  t->LookAt(Vector3(x, y, z));
  // Keeps only the yaw of the look. The pitch of 90 tips the object's up axis level towards the
  // target, which is why the next line moves along up.
  t->set_eulerAngles(Vector3(90.0f, t->eulerAngles().y, 0.0f));
  // One call is one frame's step: speed 6 with a frame of 0.02 seconds moves 0.12. The step isn't
  // cut short at the target.
  t->Translate(engine::vec3::up * (speed * engine::Time::deltaTime()), engine::Space::Self);
}
