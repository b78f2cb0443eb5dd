/*
 * Builds a combatant's model, wires its components to the combatant and answers the scripts'
 * questions about place, facing and attached objects. Initialize and resetModel both instantiate a
 * template and hand it to SetUpModel, which fills the component handles and attaches Step; if it
 * throws, Abandon takes the instance down again. Step then drives timers, sound, following,
 * hit-back, arrival and the locked turn. Most lookups go through Named, which gives null once the
 * model is gone, while lastestPos keeps a position to answer with.
 */
#include "combatants/FightMember.h"

#include <cmath>

#include "combatants/AnimatorHooks.h"
#include "combatants/EntityModel.h"
#include "combatants/VisbleEvent.h"
#include "engine/animation/animator.h"
#include "engine/assets/named_node_table.h"
#include "engine/audio/audio.h"
#include "engine/core/hash.h"
#include "engine/core/instantiate.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "engine/core/time.h"
#include "engine/pathfinding/ai_path.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/colliders.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/renderer.h"
#include "host/EventManager.h"
#include "host/EventNames.h"
#include "host/GameLoop.h"
#include "host/SceneObjectHelper.h"

using engine::GameObject;
using engine::Transform;
using engine::Vector3;

const std::int32_t FightMember::Obstacle = engine::StringToHash("Obstacle");
const std::int32_t FightMember::Player = engine::StringToHash("Player");
const std::int32_t FightMember::Monster = engine::StringToHash("Monster");
const std::int32_t FightMember::Nonpenetrating = engine::StringToHash("Nonpenetrating");
const std::int32_t FightMember::Wall = engine::StringToHash("Wall");
const std::int32_t FightMember::Penetrating = engine::StringToHash("Penetrating");
const std::int32_t FightMember::Bullet = engine::StringToHash("Bullet");

namespace {

// 1 << (layer mod 32); an unknown layer (-1) selects nothing.
std::int32_t LayerBitOf(const char* name) {
  const int layer = engine::LayerMask::NameToLayer(name);
  if (layer < 0) return 0;
  // The shift is done unsigned so that layer 31 stays well defined; layer 8 gives 256.
  return static_cast<std::int32_t>(1u << (static_cast<unsigned>(layer) & 31u));
}

std::string ModelMissing(const char* op, const std::string& path) {
  return std::string("FightMember.") + op + ": game_model:" + path + " 为空";
}

}  // namespace

FightMember::FightMember() : noWall(LayerBitOf("Wall")), noNonpenetrating(LayerBitOf("Nonpenetrating")) {}

// Only the step is detached; destroying the model is left to Dispose.
FightMember::~FightMember() { DetachStep(); }

// The flag keeps the step attached once at most, so set-up and resetModel can both call this.
void FightMember::AttachStep() {
  if (stepAttached_) return;
  GameLoop::onUpdate.Attach(this, &FightMember::Step);
  stepAttached_ = true;
}

void FightMember::DetachStep() {
  if (!stepAttached_) return;
  GameLoop::onUpdate.Detach(this, &FightMember::Step);
  stepAttached_ = false;
}

// Takes effect at the next set-up, whose last act is to move the model under this parent; a model
// already standing is not moved.
void FightMember::SetShadowListObject(GameObject* parent) { shadowProjectorObjects = engine::Handle<GameObject>::From(parent); }

void FightMember::Initialize(std::int32_t newId, const std::string& path, float x, float y, float z, float fx, float fy,
                             float fz) {
  EntityModel::RequireFinite("FightMember.Initialize", "the position or facing", {x, y, z, fx, fy, fz});
  // The id and bundle name are stored before the template is looked up, so they are kept even when
  // it is missing. SetUpModel needs the id for the relays it files.
  id = newId;
  assetBundleName = EntityModel::BundleFileName(path);
  GameObject* prefab = EntityModel::LoadTemplate(path);
  if (prefab == nullptr) {
    engine::Debug::LogError(ModelMissing("Initialize", path));
    return;
  }
  lastestPos = Vector3(x, y, z);
  GameObject* instance = engine::Instantiate(prefab, lastestPos, engine::QuaternionIdentity());
  member = engine::Handle<GameObject>::From(instance);
  if (instance == nullptr) return;
  EntityModel::RenameForId(instance, id);
  instance->transform()->set_rotation(engine::math::Euler(fx, fy, fz));
  // SetUpModel can fail after it has attached the step and added components, so the half-built
  // model must be taken down before the error goes on.
  try {
    SetUpModel(false);
  } catch (...) {
    Abandon();
    throw;
  }
  lineTargetList.clear();
}

void FightMember::SetUpModel(bool fromRoot) {
  GameObject* model = member.get();
  const std::string name = model->name();
  auto contract = [&](const std::string& what) {
    return engine::ScriptError("FightMember.Initialize: model '" + name + "' " + what);
  };
  // Checked first because the lookups through Named below throw on a model without this table.
  if (model->GetComponent<engine::NamedNodeTable>() == nullptr) throw contract("has no named-node table");

  // Animator.
  engine::Animator* found = nullptr;
  // A reset looks at the root alone and accepts a model without an animator; a first set-up
  // searches the hierarchy, inactive children included, and insists on finding one.
  if (fromRoot) {
    found = model->GetComponent<engine::Animator>();
  } else if (model->CompareTag("Character")) {
    if (GameObject* character = Named("Character")) found = character->GetComponentInChildren<engine::Animator>(true);
  } else {
    found = model->GetComponentInChildren<engine::Animator>(true);
  }
  animator = engine::Handle<engine::Animator>::From(found);
  if (found == nullptr && !fromRoot) throw contract("has no animator");
  if (model->CompareTag("Character")) ct = std::make_shared<CharacterCtrl>(model);
  if (found != nullptr && found->gameObject() != nullptr) {
    auto* relay = found->gameObject()->AddComponent<AnimationCallBack>();
    if (relay != nullptr) relay->Init(id, found);
    aniCallBack = engine::Handle<AnimationCallBack>::From(relay);
  }

  AttachStep();

  audioSource = engine::Handle<engine::AudioSource>::From(SceneObjectHelper::ForceGetComponent<engine::AudioSource>(model));

  ai = engine::Handle<engine::AIPath>::From(model->GetComponentInChildren<engine::AIPath>(true));
  if (engine::AIPath* agent = ai.get()) {
    // The agent belongs to the model and may outlive this object. The weak pointer expires with
    // the combatant, so a late arrival does not reach a dead `this`.
    std::weak_ptr<bool> alive = alive_;
    agent->onTargetReached = [this, alive] {
      if (!alive.expired()) ReachedCallBack();
    };
  }

  colliderObj = engine::Handle<GameObject>::From(Named("Collider"));
  // Cleared first, because a replacement model may lack these parts and the handles would
  // otherwise still refer to the previous one.
  boxCollider.reset();
  rigidbody.reset();
  if (GameObject* col = colliderObj.get()) {
    if (auto* box = col->GetComponent<engine::BoxCollider>()) {
      // As a trigger the box reports overlaps without pushing anything away, and with gravity off
      // the body does not fall away from the model.
      box->set_isTrigger(true);
      boxCollider = engine::Handle<engine::BoxCollider>::From(box);
    }
    if (auto* body = col->GetComponent<engine::Rigidbody>()) {
      body->set_useGravity(false);
      rigidbody = engine::Handle<engine::Rigidbody>::From(body);
    }
    // The body's collision relay, filed with the combatant's id, with the contact handlers.
    auto* relay = col->AddComponent<TriggerEvent>();
    relay->id = id;
    WireBodyRelay(relay);
    triggerEvent = engine::Handle<TriggerEvent>::From(relay);
  }

  cc = engine::Handle<engine::CharacterController>::From(model->GetComponent<engine::CharacterController>());
  // Path motion is routed through the controller only when both sit on the root. The lambda holds
  // a handle rather than `this`, so it does nothing once the controller is gone.
  if (engine::AIPath* agent = ai.get(); agent != nullptr && cc.get() != nullptr && agent->gameObject() == model) {
    engine::Handle<engine::CharacterController> controller = cc;
    agent->mover = [controller](const Vector3& motion) {
      if (engine::CharacterController* c = controller.get()) c->Move(motion);
    };
  }

  GameObject* body = Named("Body");
  if (body == nullptr) throw contract("has no node \"Body\"");
  renderer = engine::Handle<engine::Renderer>::From(body->GetComponent<engine::Renderer>());
  auto* relay = body->AddComponent<VisbleEvent>();
  if (relay != nullptr) relay->id = id;
  visbleEvent = engine::Handle<VisbleEvent>::From(relay);

  InitWeapon();

  // The world placement is kept, so moving under the parent does not shift the model.
  if (GameObject* parent = shadowProjectorObjects.get()) model->transform()->SetParent(parent->transform(), true);
}

void FightMember::Abandon() {
  DetachStep();
  if (ct) ct->Dispose();
  ct.reset();
  if (GameObject* model = member.get()) engine::Destroy(model);
  member.reset();
  visbleEvent.reset();
}

// The template is loaded before the old model is touched, so a missing one leaves the combatant as
// it was. The id and bundle name are not changed.
void FightMember::resetModel(const std::string& path) {
  GameObject* prefab = EntityModel::LoadTemplate(path);
  if (prefab == nullptr) {
    engine::Debug::LogError(ModelMissing("Initialize", path));
    return;
  }
  GameObject* old = member.get();
  if (old == nullptr) return;
  engine::Debug::Log("test_hit==resetModel==" + old->tag());
  // Read before Dispose, which destroys the model they come from.
  const Vector3 position = old->transform()->position();
  const engine::Quaternion rotation = old->transform()->rotation();
  // This also empties the model, node and child maps, so attachments have to be made again on the
  // new model.
  Dispose();
  AttachStep();
  GameObject* instance = engine::Instantiate(prefab, position, rotation);
  member = engine::Handle<GameObject>::From(instance);
  if (instance == nullptr) {
    DetachStep();
    return;
  }
  try {
    SetUpModel(true);
  } catch (...) {
    Abandon();
    throw;
  }
}

// lastestPos is left alone, so GetPosition still answers afterwards. The maps only drop their
// handles here.
void FightMember::Dispose() {
  DetachStep();
  hitBackFlag = false;
  // The controller was built on the model, so it is disposed while the model is still there.
  if (ct) ct->Dispose();
  ct.reset();
  if (GameObject* model = member.get()) engine::Destroy(model);
  member.reset();
  modelDict.clear();
  nodeDict.clear();
  childDict.clear();
}

void FightMember::Step() {
  mTimer.Update();

  if (engine::AudioSource* source = audioSource.get()) {
    if (source->clip() && source->isPlaying() && !source->loop) {
      playTime += engine::Time::fixedDeltaTime();
      // When the clip has run its length the counter goes back to zero and the clip is removed, so
      // the next one is timed from its start. Looping clips are never counted.
      if (playTime >= source->clip()->length()) {
        playTime = 0.0f;
        source->set_clip(nullptr);
        source->Stop();
      }
    }
  }

  if (moveTowardTarget.get() != nullptr && member.get() != nullptr) FollowStep();

  // The push repeats each step until the flag is cleared; Dispose and SetActive(false) both clear
  // it.
  if (hitBackFlag) {
    if (engine::CharacterController* controller = cc.get()) controller->SimpleMove(hitBackDir * hitBackSpeed);
  }

  ArrivalTest();

  if (isLockTarget) LookAtTarget(lockTarget.get(), lockTargetIsNpc, 8.0f);
}

GameObject* FightMember::Named(const std::string& key) const {
  GameObject* model = member.get();
  if (model == nullptr) return nullptr;
  return SceneObjectHelper::GetGameObject(model, key);
}

// Players turn their "Character" node while the root keeps its rotation; computer-driven
// combatants turn as a whole. A player model without that node raises the error on its first turn
// or facing query, and without a model the result is null.
Transform* FightMember::TurningNode() const {
  GameObject* model = member.get();
  if (model == nullptr) return nullptr;
  if (isNpc) return model->transform();
  GameObject* character = Named("Character");
  if (character == nullptr)
    throw engine::ScriptError("FightMember: model '" + model->name() + "' has no node \"Character\"");
  return character->transform();
}

// The value is kept even when the model has no path agent.
void FightMember::SetSpeed(float value) {
  moveSpeed = value;
  if (engine::AIPath* agent = ai.get()) agent->set_maxSpeed(value);
}

void FightMember::SetPosition(float x, float y, float z) {
  EntityModel::RequireFinite("FightMember.SetPosition", "the position", {x, y, z});
  if (GameObject* model = member.get()) model->transform()->set_position(Vector3(x, y, z));
}

void FightMember::SetScale(float x, float y, float z) {
  EntityModel::RequireFinite("FightMember.SetScale", "the scale", {x, y, z});
  if (GameObject* model = member.get()) model->transform()->set_localScale(Vector3(x, y, z));
}

void FightMember::SetFace(float x, float y, float z) {
  EntityModel::RequireFinite("FightMember.SetFace", "the facing", {x, y, z});
  if (GameObject* model = member.get()) model->transform()->set_rotation(engine::math::Euler(x, y, z));
}

// lastestPos is shared: GetBodyPosition and GetHeightPosition write it too, so whichever ran last
// decides what is returned once the model is gone.
Vector3 FightMember::GetPosition() {
  if (GameObject* model = member.get()) lastestPos = model->transform()->position();
  return lastestPos;
}

Vector3 FightMember::GetBodyPosition() {
  GameObject* model = member.get();
  if (model == nullptr) return lastestPos;
  Vector3 p = model->transform()->position();
  // The box centre is added as it stands, without the model's rotation or scale: a root at (5, 0,
  // 5) with centre (0, 1, 0) gives (5, 1, 5).
  if (engine::BoxCollider* box = boxCollider.get()) p += box->center();
  lastestPos = p;
  return p;
}

// Without a "Center" node the root's position stands in, and without a model the last stored one.
// lastestPos is not updated here.
Vector3 FightMember::GetCenterPosition() {
  GameObject* center = Named("Center");
  if (center == nullptr) return member.get() ? member->transform()->position() : lastestPos;
  return center->transform()->position();
}

// A boss answers with its "Blood" node, or zero if there is none. Others get the root raised by
// the full box height: y = 0 and a height of 2 give 2. Without a model the result is zero, not
// lastestPos.
Vector3 FightMember::GetHeightPosition(bool isBoos) {
  GameObject* model = member.get();
  if (model == nullptr) return Vector3(0.0f);
  if (isBoos) {
    Transform* blood = SceneObjectHelper::FindFrist(model->transform(), "Blood");
    return blood ? blood->position() : Vector3(0.0f);
  }
  Vector3 p = model->transform()->position();
  if (engine::BoxCollider* box = boxCollider.get()) p.y += box->size().y;
  lastestPos = p;
  return p;
}

Vector3 FightMember::GetRotation() {
  Transform* t = TurningNode();
  return t ? t->eulerAngles() : Vector3(0.0f);
}

void FightMember::SetRotation(float x, float y, float z) {
  EntityModel::RequireFinite("FightMember.SetRotation", "the rotation", {x, y, z});
  if (Transform* t = TurningNode()) t->set_eulerAngles(Vector3(x, y, z));
}

Vector3 FightMember::GetForward() {
  Transform* t = TurningNode();
  return t ? t->forward() : Vector3(0.0f);
}

// Taken from the root even for players, so it does not follow the turn of "Character" as
// GetForward does.
Vector3 FightMember::GetRight() {
  GameObject* model = member.get();
  return model ? model->transform()->right() : Vector3(0.0f);
}

// Searches the hierarchy instead of the name table, so a missing "Character" gives zero and no
// script error; the NPC flag plays no part.
Vector3 FightMember::GetForwarPoint() {
  GameObject* model = member.get();
  if (model == nullptr) return Vector3(0.0f);
  Transform* character = SceneObjectHelper::FindFrist(model->transform(), "Character");
  return character ? character->forward() : Vector3(0.0f);
}

Vector3 FightMember::GetPosToMemberEuler(float x, float y, float z) {
  EntityModel::RequireFinite("FightMember.GetPosToMemberEuler", "the point", {x, y, z});
  GameObject* bullet = Named("Bullet");
  if (bullet == nullptr) return Vector3(0.0f);
  const Vector3 d = Vector3(x, y, z) - bullet->transform()->position();
  // A point exactly on the "Bullet" node has no direction, and normalising it would divide by
  // zero.
  if (engine::math::Dot(d, d) == 0.0f) return Vector3(0.0f);
  return engine::math::EulerAngles(engine::math::LookRotation(engine::math::Normalize(d)));
}

Vector3 FightMember::GetChildPosition(const std::string& node) {
  GameObject* child = Named(node);
  return child ? child->transform()->position() : Vector3(0.0f);
}

Vector3 FightMember::GetBodyBoundsSize() {
  GameObject* body = Named("Body");
  auto* skinned = body ? body->GetComponent<engine::SkinnedMeshRenderer>() : nullptr;
  // Extents are half the box on each axis, so a mesh 2 units tall gives y = 1. Without a skinned
  // mesh the answer is (0, 1, 0).
  return skinned ? skinned->bounds().extents : Vector3(0.0f, 1.0f, 0.0f);
}

GameObject* FightMember::GetMemberChild(const std::string& node) {
  if (member.get() == nullptr) {
    engine::Debug::LogError("FightMember.GetMemberChild member 为空");
    return nullptr;
  }
  return Named(node);
}

// A combatant without a model counts as active; check GetGameObject to tell the two apart.
bool FightMember::IsActive() const {
  GameObject* model = member.get();
  return model == nullptr || model->activeSelf();
}

// While inactive the step is detached, so timers, following and the locked turn stand still. The
// hit-back flag is cleared even if there is no model or it is already inactive.
void FightMember::SetActive(bool active) {
  if (!active) hitBackFlag = false;
  GameObject* model = member.get();
  if (model == nullptr || model->activeSelf() == active) return;
  DetachStep();
  if (active) AttachStep();
  model->SetActive(active);
}

void FightMember::AddChild(GameObject* child, const std::string& keyIn, bool toZeroPos) {
  GameObject* model = member.get();
  if (child == nullptr || model == nullptr) return;
  Transform* t = child->transform();
  // Children put on the root are not entered in childDict, so RemoveChild does not find them by
  // this call.
  if (keyIn == "root") {
    t->SetParent(model->transform(), true);
  } else {
    std::string key = keyIn;
    if (key == "Miracle") {
      // The first slot that is missing or empty is taken: with 1 and 2 filled it is 3. If all four
      // are filled, the slot chosen last time is used again.
      int chosen = miracleHandingNodeIndex;
      for (int i = 1; i <= 4; ++i) {
        GameObject* slot = Named("Miracle_" + std::to_string(i));
        if (slot == nullptr || slot->transform()->childCount() == 0) {
          chosen = i;
          break;
        }
      }
      miracleHandingNodeIndex = chosen;
      key = "Miracle_" + std::to_string(chosen);
    }
    GameObject* parent = nullptr;
    // Nodes made by CreateNode win over the model's own nodes of the same name. A key found in
    // neither place leaves the child without a parent.
    if (auto it = nodeDict.find(key); it != nodeDict.end()) parent = it->second.get();
    if (parent == nullptr) parent = Named(key);
    t->SetParent(parent ? parent->transform() : nullptr, true);
    // Filed by object name, so a second child with the same name replaces the first entry, and
    // RemoveChild then detaches the later one.
    childDict[child->name()] = engine::Handle<GameObject>::From(child);
  }
  // Must follow the parenting, since these values are relative to the new parent.
  if (toZeroPos) {
    t->set_localPosition(Vector3(0.0f));
    t->set_localEulerAngles(Vector3(0.0f));
    t->set_localScale(Vector3(1.0f));
  }
}

// Detaches the object filed under the name and keeps its world placement; it is not destroyed.
void FightMember::RemoveChild(GameObject* child) {
  if (child == nullptr) return;
  auto it = childDict.find(child->name());
  if (it == childDict.end()) return;
  if (GameObject* attached = it->second.get()) attached->transform()->SetParent(nullptr, true);
  childDict.erase(it);
}

void FightMember::CreateModel(const std::string& path, const std::string& node) {
  if (member.get() == nullptr) return;
  auto it = modelDict.find(path);
  // One instance is kept per path. An entry whose object has been destroyed is instantiated
  // afresh; otherwise the old instance is shown again and moved to the node asked for.
  if (it == modelDict.end() || it->second.get() == nullptr) {
    GameObject* prefab = EntityModel::LoadTemplate(path);
    if (prefab == nullptr) {
      engine::Debug::LogError(std::string("FightMember.CreateModel: game_model:") + path + " 为空");
      return;
    }
    GameObject* instance = engine::Instantiate(prefab, Vector3(0.0f), engine::QuaternionIdentity());
    if (instance == nullptr) return;
    it = modelDict.insert_or_assign(path, engine::Handle<GameObject>::From(instance)).first;
  }
  GameObject* model = it->second.get();
  model->SetActive(true);
  AddChild(model, node, true);
}

void FightMember::SetModelActive(const std::string& path, bool active, bool release) {
  auto it = modelDict.find(path);
  if (it == modelDict.end()) {
    engine::Debug::Log("Erro:字典不存在" + path);
    return;
  }
  if (GameObject* model = it->second.get()) {
    model->SetActive(active);
    if (release) engine::Destroy(model);
  }
  // Without release the entry stays, so CreateModel can reuse the hidden instance.
  if (release) modelDict.erase(it);
}

void FightMember::CreateNode(const std::string& name, const std::string& parentKey) {
  if (member.get() == nullptr) return;
  auto it = nodeDict.find(name);
  if (it == nodeDict.end() || it->second.get() == nullptr) {
    GameObject* node = GameObject::Create(name);
    it = nodeDict.insert_or_assign(name, engine::Handle<GameObject>::From(node)).first;
    // The parent key matters only when the node is made; later calls with the same name just
    // activate it where it is.
    AddChild(node, parentKey, true);
  }
  it->second->SetActive(true);
}

void FightMember::SetNodeActive(const std::string& name, bool active, bool) {
  GameObject* node = Named(name);
  if (node == nullptr) {
    engine::Debug::Log("Erro:字典不存在" + name);
    return;
  }
  node->SetActive(active);
}

// The flag also decides which node turns, see TurningNode. Without a model only the flag is
// stored; clearing it later leaves the avoidance controller in place.
void FightMember::SetNpcFlag(bool isnpc) {
  isNpc = isnpc;
  GameObject* model = member.get();
  if (model == nullptr) return;
  if (GameObject* col = Named("Collider")) col->set_tag(isnpc ? "Monster" : "Player");
  if (isnpc) rvoCtrl = engine::Handle<engine::RVOController>::From(SceneObjectHelper::ForceGetComponent<engine::RVOController>(model));
}

GameObject* FightMember::CreatLight(const std::string& path) {
  GameObject* prefab = EntityModel::LoadTemplate(path);
  if (prefab == nullptr) {
    engine::Debug::LogError(ModelMissing("Initialize", path));
    return nullptr;
  }
  GameObject* light = engine::Instantiate(prefab, Vector3(0.0f), engine::QuaternionIdentity());
  lightObj = engine::Handle<GameObject>::From(light);
  // Also files the light in childDict under its name, while lightObj holds only the latest one.
  AddChild(light, "Light", true);
  return light;
}

void FightMember::UpdateAroundChild(const std::string& key) {
  GameObject* node = Named(key);
  if (node == nullptr) return;
  Transform* t = node->transform();
  const int count = t->childCount();
  if (count == 0) return;
  // Whole degrees only: 4 children stand 90 apart, while 7 stand 51 apart with 54 left between the
  // last and the first.
  const int step = 360 / count;
  // Children whose names share the first 17 characters count as the same kind.
  auto prefix = [](const Transform* c) { return c->gameObject()->name().substr(0, 17); };
  for (int index = 0; index < count; ++index) {
    const std::string mine = prefix(t->GetChild(index));
    // Mixes the kinds by moving the last differing child next to the current one: A A B B becomes
    // A B A B. The angles are given out afterwards because they follow the sibling order.
    if (count > 3) {
      for (int j = count - 1; j > index; --j) {
        Transform* other = t->GetChild(j);
        if (prefix(other) != mine) {
          other->SetSiblingIndex(index + 1);
          break;
        }
      }
    }
  }
  for (int i = 0; i < count; ++i)
    t->GetChild(i)->set_localEulerAngles(Vector3(0.0f, static_cast<float>(step * i), 0.0f));
}
