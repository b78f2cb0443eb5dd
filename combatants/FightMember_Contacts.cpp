// Contacts of a combatant's body and weapon triggers, and its hit reactions.
#include <cmath>

#include "battle/FightManager.h"
#include "combatants/FightMember.h"
#include "engine/core/hash.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/physics/colliders.h"
#include "engine/physics/physics.h"
#include "engine/tween/tween.h"
#include "host/EventManager.h"
#include "host/SceneObjectHelper.h"

using engine::GameObject;
using engine::Vector3;

namespace {

constexpr const char* kNodeMissing = "找不到对应的节点!!!!";

// Looks only on the collider's own object, not its parents. Contacts learn the other side's id
// from this relay, so a collider without one is never reported.
TriggerEvent* RelayOf(engine::Collider* other) {
  GameObject* go = other != nullptr ? other->gameObject() : nullptr;
  return go != nullptr ? go->GetComponent<TriggerEvent>() : nullptr;
}

std::string VectorText(const Vector3& v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f)", static_cast<double>(v.x), static_cast<double>(v.y),
                static_cast<double>(v.z));
  return buf;
}

}  // namespace

void FightMember::WireBodyRelay(TriggerEvent* relay) {
  // The callbacks capture a raw this, and the relay belongs to a scene object that may outlive the
  // member. The weak copy of alive_ is tested first, so a late contact does not reach a destroyed
  // member.
  std::weak_ptr<bool> alive = alive_;
  relay->onEnterAction = [this, alive](engine::Collider* c) {
    if (!alive.expired()) OnTriggerEnter(c);
  };
  relay->onStayAction = [this, alive](engine::Collider* c) {
    if (!alive.expired()) OnTriggerStay(c);
  };
}

void FightMember::InitWeapon() {
  weaponTriggerEventList.clear();
  GameObject* model = member.get();
  if (model == nullptr) return;
  for (int k = 0; k < 10; ++k) {
    // The names tried are "Weapon" and then "Weapon1" to "Weapon9". A gap in the numbers is
    // skipped and does not end the search.
    const std::string key = k == 0 ? "Weapon" : "Weapon" + std::to_string(k);
    GameObject* node = Named(key);
    weapon = engine::Handle<GameObject>::From(node);
    if (node == nullptr) continue;
    // The weapon keeps the model's layer, which meets the bodies' layers in the physics matrix.
    node->set_tag("MonsterWeapon");
    auto* box = SceneObjectHelper::ForceGetComponent<engine::BoxCollider>(node);
    box->set_isTrigger(true);
    weaponBoxCollider = engine::Handle<engine::BoxCollider>::From(box);
    auto* relay = node->AddComponent<TriggerEvent>();
    // The weapon carries its owner's id, which lets WeaponContactAllowed reject contacts between a
    // member and its own weapons.
    relay->id = id;
    std::weak_ptr<bool> alive = alive_;
    relay->onEnterAction = [this, alive](engine::Collider* c) {
      if (!alive.expired()) OnWeaponTriggerEnter(c);
    };
    relay->onStayAction = [this, alive](engine::Collider* c) {
      if (!alive.expired()) OnWeaponTriggerStay(c);
    };
    weaponTriggerEventList.push_back(engine::Handle<TriggerEvent>::From(relay));
  }
}

// The tag's hash is kept per collider instance, so a tag changed after the first contact is not
// noticed. The collider must not be null.
std::int32_t FightMember::TagOf(engine::Collider* other) {
  const std::uint64_t key = other->GetInstanceID();
  auto it = ColliderTags.find(key);
  if (it != ColliderTags.end()) return it->second;
  const std::int32_t hash = engine::StringToHash(other->gameObject() ? other->gameObject()->tag() : std::string());
  ColliderTags.emplace(key, hash);
  return hash;
}

// Limits repeats separately for each kind of contact and each other id, so touching one member
// does not silence another.
bool FightMember::ContactDue(ContactKind kind, std::int32_t other, float now, float interval) const {
  auto it = contactTimes_.find({static_cast<int>(kind), other});
  // A pair never reported is due (the kind's last-time starts at 0, as the clock does).
  const float last = it != contactTimes_.end() ? it->second : 0.0f;
  // The exact interval counts as due: with interval 0.5 and a last report at 10.0, time 10.25 is
  // too early and 10.5 is due.
  return !(now - last < interval);
}

// ContactDue reads only the map entry written here; the switch keeps a separate latest time for
// each kind.
void FightMember::NoteContact(ContactKind kind, std::int32_t other, float now) {
  contactTimes_[{static_cast<int>(kind), other}] = now;
  switch (kind) {
    case ContactKind::Member: lastMemberTriggerTime = now; break;
    case ContactKind::Obstacle: lastObstacleTriggerTime = now; break;
    case ContactKind::Weapon: weaponTriggerLastTime = now; break;
  }
}

void FightMember::KillHitBackSequence() {
  if (!HitBackSequence) return;
  // Must be read before the kill, which ends the sequence's active state.
  const bool wasActive = HitBackSequence->IsActive();
  HitBackSequence->Kill(false);
  // The sequence will not complete: its refusal of path moves ends here all the same.
  if (wasActive) CanGotoPosition = AiCanMove;
}

// Shared by enter and stay. The contact time is noted before the script is called, so a further
// contact raised during that call already meets the interval.
void FightMember::BodyContact(engine::Collider* other, bool enter) {
  if (IsLockTriggerFlag || other == nullptr) return;
  const std::int32_t tag = TagOf(other);
  const float now = engine::Time::time();
  if (tag == Obstacle) {
    // Comes before the relay and interval checks, so an obstacle that is never reported still
    // stops a knockback. Only entering does this; staying against an obstacle does not cancel a
    // new one.
    if (enter && HitBackSequence && HitBackSequence->IsPlaying()) KillHitBackSequence();
    TriggerEvent* relay = RelayOf(other);
    if (relay == nullptr) return;
    if (!ContactDue(ContactKind::Obstacle, relay->id, now, obstacleTriggerInterval)) return;
    NoteContact(ContactKind::Obstacle, relay->id, now);
    EventManager::GetInstance()->CallLuaFunc("callback_member_obstacle_collision", id, relay->id);
  } else if (tag == Player || tag == Monster) {
    TriggerEvent* relay = RelayOf(other);
    if (relay == nullptr) return;
    // Members with an id of 0 or below report each entry regardless of the interval. The time is
    // still noted, so the stay contacts that follow have to wait.
    const bool exempt = enter && id <= 0;
    if (!exempt && !ContactDue(ContactKind::Member, relay->id, now, memberTriggerInterval)) return;
    NoteContact(ContactKind::Member, relay->id, now);
    EventManager::GetInstance()->CallLuaFunc("callback_member_member_collision", id, relay->id);
  }
}

void FightMember::OnTriggerEnter(engine::Collider* other) { BodyContact(other, true); }
void FightMember::OnTriggerStay(engine::Collider* other) { BodyContact(other, false); }

// Rejects targets with the model's own tag, then the member's own parts by id. The relay is set
// only after the tag check, so callers may use it only when the result is true.
bool FightMember::WeaponContactAllowed(engine::Collider* other, TriggerEvent*& relay) {
  if (IsLockWeaponTriggerFlag || other == nullptr || other->gameObject() == nullptr) return false;
  GameObject* model = member.get();
  if (model != nullptr && other->gameObject()->tag() == model->tag()) return false;
  relay = RelayOf(other);
  return relay != nullptr && relay->id != id;
}

void FightMember::OnWeaponTriggerEnter(engine::Collider* other) {
  TriggerEvent* relay = nullptr;
  if (!WeaponContactAllowed(other, relay)) return;
  engine::Debug::Log("武器回调上层1");
  // Entering skips the interval but starts it for the stay contacts: an entry at 4.0 with interval
  // 0.5 keeps them quiet until 4.5.
  NoteContact(ContactKind::Weapon, relay->id, engine::Time::time());
  EventManager::GetInstance()->CallLuaFunc("callback_weapon_member_collision", id, relay->id);
}

void FightMember::OnWeaponTriggerStay(engine::Collider* other) {
  TriggerEvent* relay = nullptr;
  if (!WeaponContactAllowed(other, relay)) return;
  const float now = engine::Time::time();
  if (!ContactDue(ContactKind::Weapon, relay->id, now, weaponTriggerInterval)) return;
  NoteContact(ContactKind::Weapon, relay->id, now);
  EventManager::GetInstance()->CallLuaFunc("callback_weapon_member_collision", id, relay->id);
}

void FightMember::SetLockTrigger(std::int32_t islock) { IsLockTriggerFlag = islock == 1; }

// Here 1 turns weapon contacts on, the reverse of SetLockTrigger, where 1 blocks body contacts.
// Other values set the flag that WeaponContactAllowed checks and also deactivate the whole weapon
// objects.
void FightMember::SetLockWeaponTrigger(std::int32_t islock) {
  IsLockWeaponTriggerFlag = islock != 1;
  for (std::size_t i = 0; i < weaponTriggerEventList.size(); ++i) {
    engine::Debug::Log("第" + std::to_string(i) + "个设置为" + (islock == 1 ? "True" : "False"));
    if (TriggerEvent* relay = weaponTriggerEventList[i].get())
      if (relay->gameObject() != nullptr) relay->gameObject()->SetActive(islock == 1);
  }
}

// Changes only the interval held by the relay, not those BodyContact compares with.
void FightMember::SetTriggerStayInterval(float seconds) {
  if (TriggerEvent* relay = triggerEvent.get()) relay->TriggerStayInterval = seconds;
}

void FightMember::SetWeaponTriggerStayInterval(float seconds) {
  for (auto& h : weaponTriggerEventList)
    if (TriggerEvent* relay = h.get()) relay->TriggerStayInterval = seconds;
}

// Tests the tag of whatever the ray hits, which need not be the other member: an obstacle in
// between answers instead. The ray is given no length, so it may also hit something behind that
// member.
bool FightMember::RaycastMatchdTag(std::int32_t memberId, const std::string& tagName) {
  std::shared_ptr<FightMember> other = FightManager::GetInstance()->GetFightMember(memberId);
  if (!other) return false;
  const Vector3 origin = GetPosition();
  const Vector3 direction = other->GetPosition() - origin;
  engine::RaycastHit hit;
  if (!engine::Physics::Raycast(origin, direction, &hit)) return false;
  return hit.collider != nullptr && hit.collider->gameObject() != nullptr && hit.collider->gameObject()->tag() == tagName;
}

// Returns the four bottom corners in world space. Without the node they are all zero; without a
// box they all fall on the node's position.
std::vector<Vector3> FightMember::GetColliderRect() {
  std::vector<Vector3> points(4, Vector3(0.0f));
  GameObject* node = Named("Collider");
  if (node == nullptr) return points;
  auto* box = node->GetComponent<engine::BoxCollider>();
  const Vector3 centre = box != nullptr ? box->center() : Vector3(0.0f);
  const Vector3 s = box != nullptr ? box->size() : Vector3(0.0f);
  engine::Transform* t = node->transform();
  // The centre is rotated and scaled with the node, so the corners follow a turned body.
  const Vector3 c = t->TransformPoint(centre);
  const Vector3 scale = t->lossyScale();
  // These are half extents along the node's own axes. The absolute scale keeps a mirrored node
  // from swapping front with back or left with right.
  const Vector3 F = t->forward() * (s.z * std::abs(scale.z) / 2.0f);
  const Vector3 R = t->right() * (s.x * std::abs(scale.x) / 2.0f);
  const Vector3 U = t->up() * (s.y * std::abs(scale.y) / 2.0f);
  // The order is front right, front left, back right, back left, so an outline must visit 0, 1, 3,
  // 2. An unturned, unscaled box of size (2, 2, 4) centred at the origin gives (1, -1, 2) first
  // and (-1, -1, -2) last.
  points[0] = c + F + R - U;
  points[1] = c + F - R - U;
  points[2] = c - F + R - U;
  points[3] = c - F - R - U;
  return points;
}

// This is the box's local size; unlike GetColliderRect it ignores the node's scale.
Vector3 FightMember::GetColliderSize() {
  engine::BoxCollider* box = boxCollider.get();
  return box != nullptr ? box->size() : Vector3(0.0f);
}

void FightMember::SetColliderEnable(float isOpen, const std::string& node) {
  GameObject* n = Named(node);
  if (n == nullptr) {
    engine::Debug::LogError(kNodeMissing);
    return;
  }
  auto* box = n->GetComponent<engine::BoxCollider>();
  if (box == nullptr) return;
  // Values other than exactly 1 or 0 leave the collider as it is.
  if (isOpen == 1.0f) box->set_enabled(true);
  else if (isOpen == 0.0f) box->set_enabled(false);
}

void FightMember::SetColliderSize(float size, const std::string& node, std::int32_t setType) {
  GameObject* n = Named(node);
  if (n == nullptr) {
    engine::Debug::LogError(kNodeMissing);
    return;
  }
  if (setType != 0 && setType != 1) return;
  auto* box = n->GetComponent<engine::BoxCollider>();
  // An infinite or NaN size is refused before it can reach the collider.
  if (box == nullptr || !std::isfinite(size)) return;
  const Vector3 old = box->size();
  box->set_size(Vector3(old.x, old.y, size));
  const Vector3 c = box->center();
  // Moving the centre keeps the back face in place while the front grows. For size 4, type 1
  // centres at 2 and spans 0 to 4, while type 0 centres at 1.5 and spans -0.5 to 3.5.
  box->set_center(Vector3(c.x, c.y, setType == 1 ? size / 2.0f : (size - 1.0f) / 2.0f));
}

void FightMember::SetMemberColider(const std::string& path, bool state) {
  GameObject* model = member.get();
  if (model == nullptr) return;
  // Switches the whole object at the path, with its children, not just a collider.
  if (engine::Transform* t = model->transform()->Find(path)) t->gameObject()->SetActive(state);
}

void FightMember::HitBack(float bx, float, float bz, float distance) {
  // A hit during a running reaction is ignored, so pushes do not add up.
  if (HitBackSequence && HitBackSequence->IsPlaying()) return;
  GameObject* model = member.get();
  if (model == nullptr) return;
  HitBackSequence = engine::Tweens::NewSequence();
  engine::Transform* t = model->transform();
  const Vector3 p = t->position();
  // Taking the member's own height keeps the push level. From a source at (0, 0, 1), a member at
  // (0, 0, 3) pushed by 2 ends at (0, 0, 5).
  const Vector3 source(bx, p.y, bz);
  Vector3 dir = t->forward() * -1.0f;
  if (source != Vector3(0.0f)) dir = engine::math::Normalize(p - source);
  HitBackSequence->Append(engine::Tweens::Move(t, p + dir * distance, 0.2f));
}

// Starts a scripted reaction: call this first, then AddShake, AddMove and AddScale in playing
// order, then PlaySequence. Path moves are refused from here until the sequence completes or
// KillHitBackSequence ends it; canMove is the value restored then.
void FightMember::InitSequence(bool canMove) {
  // The old sequence must stop first, or both would drive the same transforms.
  if (HitBackSequence) HitBackSequence->Kill(false);
  HitBackSequence = engine::Tweens::NewSequence();
  HitBackSequence->Pause();
  CanGotoPosition = false;
  AiCanMove = canMove;
}

void FightMember::AddShake(float x, float z, float duration, std::int32_t vibrato) {
  GameObject* model = member.get();
  if (!HitBackSequence || model == nullptr) return;
  HitBackSequence->Append(engine::Tweens::ShakePosition(model->transform(), duration, Vector3(x, 0.0f, z), vibrato, 90.0f,
                                                        false, true));
  // Keeps the sequence waiting while steps are added; PlaySequence starts it.
  HitBackSequence->Pause();
}

void FightMember::AddMove(float dx, float dy, float dz, float duration, float, const std::string& key) {
  if (!HitBackSequence) return;
  GameObject* node = Named(key);
  if (node == nullptr) return;
  const Vector3 delta(dx, dy, dz);
  engine::Debug::Log("test_hit==AddMove==" + VectorText(delta) + "  " + std::to_string(duration) + "  " + key);
  // The goal is fixed from the node's position now, not when the step begins. Two moves of +1 and
  // +2 added at x = 0 therefore aim at 1 and then 2.
  HitBackSequence->Append(engine::Tweens::Move(node->transform(), node->transform()->position() + delta, duration));
  HitBackSequence->Pause();
}

void FightMember::AddScale(float sx, float sy, float sz, float duration, const std::string& key) {
  GameObject* model = member.get();
  if (!HitBackSequence || model == nullptr) return;
  engine::Debug::Log("test_hit==AddScale==" + std::to_string(key.size()) + "  " + std::to_string(duration));
  // An empty key scales the model itself. The scale given is the final value, not a factor on the
  // present one.
  GameObject* node = key.empty() ? model : Named(key);
  if (node == nullptr) return;
  HitBackSequence->Append(engine::Tweens::Scale(node->transform(), Vector3(sx, sy, sz), duration));
  HitBackSequence->Pause();
}

void FightMember::PlaySequence() {
  if (!HitBackSequence) return;
  std::weak_ptr<bool> alive = alive_;
  // Gives path moves back only on completion, and only while the member still exists.
  HitBackSequence->OnComplete([this, alive] {
    if (!alive.expired()) CanGotoPosition = AiCanMove;
  });
  HitBackSequence->Play();
}

void FightMember::SetHitBackData(float dx, float dz, float speedValue) {
  // Normalising leaves the strength to the speed alone: (3, 4) is stored as (0.6, 0, 0.8).
  hitBackDir = engine::math::Normalize(Vector3(dx, 0.0f, dz));
  hitBackSpeed = speedValue;
}
