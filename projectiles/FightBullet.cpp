/*
 * Runs one projectile: it clones a model, moves and turns it each frame, plays queued effects and
 * reports collisions to the scripts. Initialize builds the model and subscribes Step to the game
 * loop; AfterInitBullet then names the firer, and ResetBullet with SetActive puts a used
 * projectile back into flight. The model is held through a handle and can vanish at any time, so
 * methods look it up again instead of keeping a pointer. Script callbacks may delete the
 * projectile while it is running, which is why the collision handlers and Step hold a reference to
 * themselves.
 */
#include "projectiles/FightBullet.h"
#include "projectiles/FlightKeys.h"

#include <cmath>
#include <utility>

#include "battle/ComponentRefrence.h"
#include "battle/FightManager.h"
#include "battle/TriggerEvent.h"
#include "combatants/EntityModel.h"
#include "combatants/FightEffect.h"
#include "combatants/FightMember.h"
#include "engine/animation/animator.h"
#include "engine/assets/animation_curve.h"
#include "engine/core/instantiate.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/script_error.h"
#include "engine/core/time.h"
#include "engine/physics/colliders.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderer.h"
#include "engine/render/material.h"
#include "engine/tween/tween.h"
#include "host/EventManager.h"
#include "host/EventNames.h"
#include "host/GameLoop.h"
#include "host/RefObject.h"

using engine::GameObject;
using engine::Transform;
using engine::Vector3;

namespace {

using flightkeys::kCurveKey;
using flightkeys::kMoveLineKey;
using flightkeys::kMoveToTargetKey;
using flightkeys::kRadToDeg;
using flightkeys::kWanderKey;
// Distance from StartPoint, not from the world origin, beyond which Step reports the projectile as
// out of range.
constexpr float kOutRange = 1000.0f;

// Text for log lines only, rounded to two decimals: (1, 2.5, 0) gives "(1.00, 2.50, 0.00)".
std::string VectorText(const Vector3& v) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.2f, %.2f, %.2f)", v.x, v.y, v.z);
  return text;
}

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Null both when the id is unknown and when the member exists but its model is gone, so callers
// need only one test.
Transform* ModelOf(std::int32_t memberId) {
  std::shared_ptr<FightMember> m = FightManager::GetInstance()->GetFightMember(memberId);
  GameObject* model = m ? m->member.get() : nullptr;
  return model ? model->transform() : nullptr;
}

}  // namespace

// The game loop holds a plain pointer to this object, so the subscription must end before the
// memory does.
FightBullet::~FightBullet() { Detach(); }

// The flag makes repeated calls harmless. Without it a second subscription would run Step twice a
// frame and double the speed, the spin and the timers.
void FightBullet::Attach() {
  if (attached_) return;
  GameLoop::onUpdate.Attach(this, &FightBullet::Step);
  attached_ = true;
}

void FightBullet::Detach() {
  if (!attached_) return;
  GameLoop::onUpdate.Detach(this, &FightBullet::Step);
  attached_ = false;
}

// If the template does not load, the error is logged and the object stays without a model and
// unsubscribed, with only its id and bundle name set. The flight flags are reset before Attach, so
// the first Step starts from a known state.
void FightBullet::Initialize(std::int32_t newId, const std::string& path, float px, float py, float pz,
                             std::int32_t newSpeed, float qx, float qy, float qz, float qw, float ox, float oy, float oz) {
  EntityModel::RequireFinite("FightBullet.Initialize", "the position, rotation or offset", {px, py, pz, qx, qy, qz, qw, ox, oy, oz});
  id = newId;
  assetBundleName = EntityModel::BundleFileName(path);
  GameObject* prefab = EntityModel::LoadTemplate(path);
  if (prefab == nullptr) {
    engine::Debug::LogError("FightBullet.Initialize: game_model:" + path + " 为空");
    return;
  }
  StartPoint = Vector3(px, py, pz);
  engine::Quaternion q(qw, qx, qy, qz);
  // A quaternion of nearly zero length cannot be normalised without dividing by almost nothing, so
  // it becomes the identity. The limit applies to the squared length, so it stands for a length of
  // about 0.000001.
  q = engine::math::Dot(q, q) > 1e-12f ? engine::math::Normalize(q) : engine::QuaternionIdentity();
  GameObject* instance = engine::Instantiate(prefab, StartPoint, q);
  if (instance == nullptr) return;
  bullet = engine::Handle<GameObject>::From(instance);
  EntityModel::RenameForId(instance, id);
  // Goes through SetPosition so that StartPoint includes the offset: a start of (1, 0, 0) with
  // offset (0, 1, 0) measures the range from (1, 1, 0).
  SetPosition(instance->transform()->position() + Vector3(ox, oy, oz));
  isFixedAngle = false;
  canTrigger = true;
  canTrace = false;
  verticalHeight = 0;
  isStopCurve = false;
  Attach();
  RandomValue = engine::Random::Range(-1, 2);
  speed = newSpeed;
  ScanChildren();
  curve = FightManager::GetInstance()->curve;
}

// Sorts the model's direct children by name: those containing "Bullet" become hit bodies, those
// containing "Effect" hold particle parts. The tests are separate, so a name with both words gets
// both treatments. For duplicate names childList keeps the first child, while bulletList keeps
// them all.
void FightBullet::ScanChildren() {
  GameObject* model = bullet.get();
  if (model == nullptr) return;
  for (int i = 0; i < model->transform()->childCount(); ++i) {
    GameObject* child = model->transform()->GetChild(i)->gameObject();
    const std::string& name = child->name();
    auto handle = engine::Handle<GameObject>::From(child);
    if (name.find("Bullet") != std::string::npos) {
      bulletList.push_back(handle);
      childList.try_emplace(name, handle);
      child->set_tag("Bullet");
      // Prefers a box, then a mesh collider, and adds a box only when the child has neither.
      engine::Collider* collider = child->GetComponent<engine::BoxCollider>();
      if (collider == nullptr) collider = child->GetComponent<engine::MeshCollider>();
      if (collider == nullptr) collider = child->AddComponent<engine::BoxCollider>();
      // Set up while out of the physics world: the body is built once, as what it ends up being.
      const bool enabled = collider->enabled();
      collider->set_enabled(false);
      collider->set_isTrigger(true);
      // The relay carries this projectile's id and forwards the child's trigger events to the
      // handlers below. They read the same component on the collider that was hit, where the id
      // tells who or what it was.
      auto* relay = child->AddComponent<TriggerEvent>();
      relay->id = id;
      relay->onEnterAction = [this](engine::Collider* c) { OnEnter(c); };
      relay->onStayAction = [this](engine::Collider* c) { OnStay(c); };
      relay->onExitAction = [this](engine::Collider* c) { onExitAction(c); };
      auto* body = child->GetComponent<engine::Rigidbody>();
      if (body == nullptr) body = child->AddComponent<engine::Rigidbody>();
      body->set_useGravity(false);
      if (body->freezeRotation()) body->set_freezeRotation(false);
      // Puts back the state found earlier, so a collider that was disabled in the template stays
      // disabled until something turns it on.
      collider->set_enabled(enabled);
    }
    if (name.find("Effect") != std::string::npos) {
      childList.try_emplace(name, handle);
      for (int k = 0; k < child->transform()->childCount(); ++k) {
        GameObject* part = child->transform()->GetChild(k)->gameObject();
        // Remembered so that ResetBullet can restart the same particles when the projectile is
        // fired again.
        initParticleList.push_back(engine::Handle<GameObject>::From(part));
        if (auto* ps = part->GetComponent<engine::ParticleSystem>()) ps->Play();
      }
    }
  }
}

// An id of 0 or less still goes into ParasitiferID but leaves the previous owner and its model
// handle in place. A positive id without a member clears the handle and still sets the owner.
void FightBullet::AfterInitBullet(std::int32_t memberId) {
  if (memberId > 0) {
    std::shared_ptr<FightMember> m = FightManager::GetInstance()->GetFightMember(memberId);
    Parasitifer = m ? m->member : engine::Handle<GameObject>();
    // The firer is the owner from creation on: it is never hit by its own projectile.
    MemberId = memberId;
  }
  ParasitiferID = memberId;
}

// Prepares an existing projectile for another shot from a member's node. The timers and flight
// flags are cleared before the node is looked up, so a missing node still resets those but leaves
// position, speed and owner alone; the name "none" does so without an error line. Step is not
// subscribed here, so a hidden projectile also needs SetActive(true).
void FightBullet::ResetBullet(std::int32_t memberId, const std::string& node, std::int32_t newSpeed, float rx, float ry,
                              float rz, float ox, float oy, float oz) {
  EntityModel::RequireFinite("FightBullet.ResetBullet", "the angles or offset", {rx, ry, rz, ox, oy, oz});
  lastMemberTriggerTime = lastWallTriggerTime = lastObstacleTriggerTime = 0;
  canTrace = false;
  isFixedAngle = false;
  verticalHeight = 0;
  isStopCurve = false;
  GameObject* hang = FightManager::GetInstance()->GetMemberHandingNode(memberId, node);
  if (hang == nullptr) {
    if (node != "none")
      engine::Debug::LogError("成员【" + std::to_string(memberId) + "】身上的子弹挂节点" + node + "不存在");
    return;
  }
  const Transform* t = hang->transform();
  // The offset is measured along the node's own axes: ox to its right, oy up, oz forward. For a
  // node whose forward is the world x axis, oz = 2 moves the start 2 units along world x.
  SetPosition(t->position() + t->right() * ox + t->up() * oy + t->forward() * oz);
  SetEuler(rx, ry, rz);
  direction = 1;
  speed = newSpeed;
  // Yields -1 or 1 and never 0, so the value always picks a side.
  RandomValue = engine::Random::Range(0, 2) == 0 ? -1 : 1;
  AfterInitBullet(memberId);
  for (const auto& h : initParticleList)
    if (GameObject* o = h.get())
      if (auto* ps = o->GetComponent<engine::ParticleSystem>()) ps->Play();
}

// Returns early when the model already has the wanted state, so repeated calls neither subscribe
// nor unsubscribe. A hidden projectile gets no Step, which also stops its delay, timers and
// effects.
void FightBullet::SetActive(bool active) {
  GameObject* model = bullet.get();
  if (model == nullptr || model->activeSelf() == active) return;
  Detach();
  if (active) Attach();
  model->SetActive(active);
}

// Ends the flight but hides the model instead of destroying it. The queue is swapped into a local
// first, so anything that reaches this object while an effect is being disposed finds it already
// empty.
void FightBullet::Dispose() {
  moveTarget.reset();
  std::deque<std::shared_ptr<FightEffect>> queued;
  queued.swap(effectQueue);
  effectTimes_.clear();
  effectHeadStarted_ = false;
  for (auto& e : queued)
    if (e) e->Dispose();
  // Needed besides SetActive, which returns before its own Detach when the model is gone or
  // already inactive.
  Detach();
  SetActive(false);
}

// --- hits ---------------------------------------------------------------------------------

std::int32_t FightBullet::TagHash(engine::Collider* other) {
  // The cache is keyed by address, and a new collider can get the address of a destroyed one. The
  // stored handle must therefore still lead to this very collider before its hash is used. A tag
  // changed after the first contact is not noticed while the entry is valid.
  auto it = ColliderTags.find(other);
  if (it != ColliderTags.end() && it->second.collider.get() == other) return it->second.hash;
  const std::int32_t hash = engine::StringToHash(other->gameObject()->tag());
  ColliderTags[other] = TagEntry{engine::Handle<engine::Collider>::From(other), hash};
  return hash;
}

void FightBullet::Raise(std::string_view callback, std::int32_t other) {
  EventManager::GetInstance()->CallLuaFunc(callback, static_cast<int>(id), static_cast<int>(other));
}

void FightBullet::OnEnter(engine::Collider* other) {
  // While canTrigger is false, contacts are dropped, not saved for later.
  if (!canTrigger || other == nullptr) return;
  // A script deleting this projectile from inside a report must not end it under our feet.
  std::shared_ptr<FightBullet> keep = weak_from_this().lock();
  const std::int32_t hash = TagHash(other);
  const float now = engine::Time::time();
  if (hash == Player || hash == Monster) {
    auto* relay = other->gameObject()->GetComponent<TriggerEvent>();
    // The firer's own body is passed over before the time is written, so leaving the muzzle does
    // not delay the first real hit.
    if (relay == nullptr || relay->id == MemberId) return;
    // Entering a member is reported without a waiting time, but it starts the clock OnStay checks.
    // With an interval of 0.5 s, an entry at 2.0 allows the next stay report from 2.5 on.
    lastMemberTriggerTime = now;
    Raise(EventNames::CALLBACK_BULLET_MEMBER_COLLISION, relay->id);
  } else if (hash == Ground || hash == Wall || hash == Nonpenetrating) {
    // Ground, walls and nonpenetrating surfaces share one clock, so a projectile that touches
    // floor and wall at nearly the same moment sends one report.
    if (now - lastWallTriggerTime < wallTriggerInterval) return;
    lastWallTriggerTime = now;
    EventManager::GetInstance()->CallLuaFunc(EventNames::CALLBACK_BULLET_GROUND_OR_WALL_COLLISION, static_cast<int>(id),
                                             std::string_view(other->gameObject()->tag()));
  } else if (hash == Obstacle) {
    auto* relay = other->gameObject()->GetComponent<TriggerEvent>();
    // A collider without a relay has no id to report, so it is ignored and does not start the
    // obstacle clock.
    if (relay == nullptr || now - lastObstacleTriggerTime < obstacleTriggerInterval) return;
    lastObstacleTriggerTime = now;
    Raise(EventNames::CALLBACK_BULLET_OBSTACLE_COLLISION, relay->id);
  }
}

// Repeats the member report while the contact lasts; other tags are reported on entry only. The
// clock belongs to the projectile, not to each member, so a report about one member also makes the
// others wait.
void FightBullet::OnStay(engine::Collider* other) {
  if (!canTrigger || other == nullptr) return;
  std::shared_ptr<FightBullet> keep = weak_from_this().lock();
  const std::int32_t hash = TagHash(other);
  if (hash != Player && hash != Monster) return;
  auto* relay = other->gameObject()->GetComponent<TriggerEvent>();
  if (relay == nullptr) return;
  const float now = engine::Time::time();
  if (now - lastMemberTriggerTime < memberTriggerInterval || relay->id == MemberId) return;
  lastMemberTriggerTime = now;
  Raise(EventNames::CALLBACK_BULLET_MEMBER_COLLISION, relay->id);
}

// Sends the tag, not an id, and does so whatever canTrigger says, for a collider of any tag.
void FightBullet::onExitAction(engine::Collider* other) {
  if (other == nullptr) return;
  std::shared_ptr<FightBullet> keep = weak_from_this().lock();
  EventManager::GetInstance()->CallLuaFunc(EventNames::CALLBACK_BULLET_MEMBER_COLLISION_EXIT, static_cast<int>(id),
                                           std::string_view(other->gameObject()->tag()));
}

void FightBullet::SetTriggerStayInterval(float seconds) {
  // With an interval of 0 or less the time test in OnStay no longer holds anything back, and each
  // stay event on another member is reported.
  EntityModel::RequireFinite("FightBullet.SetTriggerStayInterval", "the interval", {seconds});
  memberTriggerInterval = seconds;
}

// --- effects ------------------------------------------------------------------------------

std::shared_ptr<FightEffect> FightBullet::AddEffect(const std::string& path, float effectTime, const std::string& state) {
  // Needs a child called exactly "Effect"; one named "Effect01" is collected by ScanChildren but
  // not found here, and null is returned.
  auto it = childList.find("Effect");
  if (it == childList.end() || it->second.get() == nullptr) return nullptr;
  auto effect = std::make_shared<FightEffect>();
  effect->Initialize(path, it->second.get(), effectTime, 0, 0, 0, 0, 0, 0, state);
  // effectQueue and effectTimes_ run in parallel and must be pushed and popped together. The
  // effect waits in line until isPlayEffect is set and Step reaches it.
  effectQueue.push_back(effect);
  effectTimes_.push_back(effectTime);
  return effect;
}

// --- the per-frame step -------------------------------------------------------------------

void FightBullet::Step() {
  // A timer or a script call below may drop the last outside reference; this one keeps the object
  // alive until Step returns.
  std::shared_ptr<FightBullet> keep = weak_from_this().lock();
  const float dt = engine::Time::deltaTime();
  // While the delay is positive the whole step waits, timers and effects included. A delay of 0.05
  // s at 0.02 s a frame leaves 0.03, 0.01 and then -0.01, so the third frame is the first to run
  // on.
  delayTimer -= dt;
  if (delayTimer > 0) return;
  mTimer.Update();
  if (!attached_) return;  // a timer hid or disposed the projectile
  if (isMove && hasPathway) RunMover();
  if (isPlayEffect) {
    // Plays the effects one after another. While the front one has time left Step returns here, so
    // spin, tracing, pursuit, the range check and the fixed angle all wait until the queue is
    // empty. A null effect or one whose object is gone is dropped at once and the next is tried in
    // the same frame.
    while (!effectQueue.empty()) {
      const std::shared_ptr<FightEffect>& head = effectQueue.front();
      if (!effectHeadStarted_) {
        effectHeadStarted_ = true;
        const float given = effectTimes_.empty() ? 0.0f : effectTimes_.front();
        // A time of 0 or less counts as 1 second, so such an effect still gets its turn.
        effectHeadLeft_ = given > 0 ? given : 1.0f;
        if (head && head->GetGameObject() != nullptr) head->Play();
      }
      if (head && head->GetGameObject() != nullptr && effectHeadLeft_ > 0) {
        effectHeadLeft_ -= dt;
        return;
      }
      // head refers into the queue, so it must not be used after this pop. Clearing the started
      // flag below lets the next effect be played and timed anew.
      effectQueue.pop_front();
      if (!effectTimes_.empty()) effectTimes_.pop_front();
      effectHeadStarted_ = false;
    }
    isPlayEffect = false;
  }
  GameObject* model = bullet.get();
  if (model == nullptr) return;
  Transform* t = model->transform();
  // Turns the hit bodies, not the model's root, so spin does not disturb the flight direction. The
  // amount is applied once per step and is not scaled by the frame time.
  if (isRotate)
    for (const auto& h : bulletList)
      if (GameObject* body = h.get()) body->transform()->Rotate(rotate);
  if (canTrace) {
    if (Transform* enemy = ModelOf(enemyId)) {
      Vector3 p = enemy->position();
      // Aims at the body when the target's origin is near the ground: a height of 0.2 becomes 1.2,
      // while 0.6 is kept.
      if (p.y <= 0.5f) p.y += 1.0f;
      t->LookAt(p);
    }
  }
  if (GameObject* target = moveTarget.get()) {
    // The distance covered per step, not per second: speed 200 moves 2 units each time. The
    // target's position is read afresh, so a moving target is followed.
    const float stepLength = static_cast<float>(speed / 100);
    Place(t, engine::math::MoveTowards(t->position(), target->transform()->position() + moveOffset, stepLength));
  }
  // Compares squares to save the root. The report repeats in each step for as long as the
  // projectile stays out of range, and the script may destroy the model in response, hence the
  // second look at the handle before t is used again.
  if (engine::math::SqrMagnitude(t->position() - StartPoint) > kOutRange * kOutRange) {
    EventManager::GetInstance()->CallLuaFunc(EventNames::CALLBACK_BULLET_OUTRANGE, static_cast<int>(id));
    if (bullet.get() == nullptr) return;
  }
  // Comes last so that a fixed angle overrides the aim set by LookAt earlier in the step.
  if (isFixedAngle) SetWorldEuler(t, fixedAngle);
}

// Drops a position that is not finite, so a failed calculation leaves the model where it was.
// Unlike SetPosition it keeps StartPoint, so the range still counts from the launch.
void FightBullet::Place(Transform* t, const Vector3& p) {
  if (Finite(p)) t->set_position(p);
}

void FightBullet::SetWorldEuler(Transform* t, const Vector3& e) {
  if (Finite(e)) t->set_eulerAngles(e);
}

// --- placement and looks ------------------------------------------------------------------

void FightBullet::SetPosition(const Vector3& position) {
  EntityModel::RequireFinite("FightBullet.SetPosition", "the position", {position.x, position.y, position.z});
  // Placing the projectile counts as a new launch: the range is measured from here and ctime
  // starts again from 0.
  StartPoint = position;
  ctime = 0;
  if (GameObject* model = bullet.get()) model->transform()->set_position(position);
  engine::Debug::Log("更换了位置" + VectorText(position));
}

void FightBullet::SetPosition(float x, float y, float z) {
  EntityModel::RequireFinite("FightBullet.SetPosition", "the position", {x, y, z});
  StartPoint = Vector3(x, y, z);
  ctime = 0;
  if (GameObject* model = bullet.get()) model->transform()->set_position(StartPoint);
}

// Without a model the result is the origin, which a caller cannot tell from a projectile that
// really is there.
Vector3 FightBullet::GetPosition() const {
  GameObject* model = bullet.get();
  return model ? model->transform()->position() : Vector3(0.0f);
}

void FightBullet::SetEuler(float x, float y, float z) {
  EntityModel::RequireFinite("FightBullet.SetEuler", "the angles", {x, y, z});
  if (GameObject* model = bullet.get()) model->transform()->set_eulerAngles(Vector3(x, y, z));
}

Vector3 FightBullet::GetEuler() const {
  GameObject* model = bullet.get();
  return model ? model->transform()->eulerAngles() : Vector3(0.0f);
}

// Adds to the local angles, whereas SetEuler sets world angles; the two differ once the model has
// a rotated parent.
void FightBullet::AddEuler(float x, float y, float z) {
  EntityModel::RequireFinite("FightBullet.AddEuler", "the angles", {x, y, z});
  if (GameObject* model = bullet.get())
    model->transform()->set_localEulerAngles(model->transform()->localEulerAngles() + Vector3(x, y, z));
}

void FightBullet::SetScale(float s) {
  EntityModel::RequireFinite("FightBullet.SetScale", "the scale", {s});
  if (GameObject* model = bullet.get()) model->transform()->set_localScale(Vector3(s));
}

Vector3 FightBullet::GetScale() const {
  GameObject* model = bullet.get();
  return model ? model->transform()->localScale() : Vector3(0.0f);
}

void FightBullet::SetName(const std::string& name) {
  if (GameObject* model = bullet.get()) model->set_name(name);
}

std::string FightBullet::toString() const {
  GameObject* model = bullet.get();
  return model ? model->name() : std::string();
}

GameObject* FightBullet::GetBulletParentNode() const {
  GameObject* model = bullet.get();
  Transform* parent = model ? model->transform()->parent() : nullptr;
  return parent ? parent->gameObject() : nullptr;
}

// Looks only among the direct children that ScanChildren collected. An unknown name, or a child
// destroyed since, gives the model itself, so a non-null result does not prove that the name was
// found.
GameObject* FightBullet::GetChild(const std::string& name) const {
  GameObject* model = bullet.get();
  if (model == nullptr) {
    engine::Debug::LogError("FightBullet.GetChild: projectile " + std::to_string(id) + " has no model");
    return nullptr;
  }
  auto it = childList.find(name);
  if (it != childList.end() && it->second.get() != nullptr) return it->second.get();
  return model;
}

bool FightBullet::IsAvtive() const {
  GameObject* model = bullet.get();
  return model != nullptr && model->activeSelf();
}

void FightBullet::SetDelayTime(float seconds) {
  EntityModel::RequireFinite("FightBullet.SetDelayTime", "the delay", {seconds});
  // Replaces any delay still running instead of adding to it; 0 or less means no wait.
  delayTimer = seconds;
}

void FightBullet::SetRotate(bool flag, float x, float y, float z) {
  EntityModel::RequireFinite("FightBullet.SetRotate", "the spin", {x, y, z});
  isRotate = flag;
  rotate = Vector3(x, y, z);
}

void FightBullet::SetDoRotate(float duration, float x, float y, float z, int type) {
  EntityModel::RequireFinite("FightBullet.SetDoRotate", "the duration or angles", {duration, x, y, z});
  GameObject* model = bullet.get();
  if (model == nullptr) return;
  // The angles are relative: they are added to the world angles the model has at the time of the
  // call.
  auto tween = engine::Tweens::Rotate(model->transform(), model->transform()->eulerAngles() + Vector3(x, y, z), duration);
  if (type == 0) tween->SetEase(1);
}

void FightBullet::NodeSetDoRotate(const std::string& path, float duration, float x, float y, float z, int) {
  EntityModel::RequireFinite("FightBullet.NodeSetDoRotate", "the duration or angles", {duration, x, y, z});
  GameObject* model = bullet.get();
  Transform* node = model ? model->transform()->Find(path) : nullptr;
  if (node == nullptr) return;
  // Starts from zero local angles, so the tween ends at the given angles whatever an earlier one
  // left behind. The final int argument is ignored.
  node->set_localEulerAngles(Vector3(0.0f));
  engine::Tweens::LocalRotate(node, Vector3(x, y, z), duration, engine::RotateMode::Beyond360)
      ->SetEase(1)
      .OnComplete([duration] { engine::Debug::Log("增加的x是完成了" + std::to_string(duration)); });
}

void FightBullet::SetColor(float r, float gr, float b, float duration) {
  EntityModel::RequireFinite("FightBullet.SetColor", "the colour or duration", {r, gr, b, duration});
  for (const auto& h : bulletList) {
    GameObject* body = h.get();
    auto* renderer = body ? body->GetComponent<engine::MeshRenderer>() : nullptr;
    // Bodies without a mesh renderer of their own or without a material are skipped, and the
    // others still change colour.
    if (renderer == nullptr || renderer->material() == nullptr) continue;
    engine::Tweens::Color(renderer->material(), "_MainColor", engine::Vector4(r, gr, b, 1.0f), duration);
  }
}

// Switches a numbered row of nodes, both ends included, padding single digits with a zero: base
// "Col" from 9 to 11 gives "Col09", "Col10" and "Col11". Missing nodes are skipped, and nothing
// happens if first is above last.
void FightBullet::SetBulletColider(const std::string& base, int first, int last, bool flag) {
  GameObject* model = bullet.get();
  if (model == nullptr) return;
  for (int i = first; i <= last; ++i) {
    const std::string name = base + (i < 10 ? "0" + std::to_string(i) : std::to_string(i));
    if (Transform* node = model->transform()->Find(name)) node->gameObject()->SetActive(flag);
  }
}

void FightBullet::PlayAnimation(const std::string& state, float percent) {
  EntityModel::RequireFinite("FightBullet.PlayAnimation", "the speed", {percent});
  GameObject* model = bullet.get();
  if (model == nullptr) return;
  // The animator is looked up once and kept, and searched for again only when the handle no longer
  // leads to one.
  if (animator.get() == nullptr) {
    auto* found = model->GetComponent<engine::Animator>();
    if (found == nullptr) return;
    animator = engine::Handle<engine::Animator>::From(found);
  }
  animator->Play(state, 0, 0.0f);
  // The speed is a percentage: 100 is normal, 150 plays at 1.5 times and 0 holds the first frame.
  animator->set_speed(percent / 100.0f);
}
