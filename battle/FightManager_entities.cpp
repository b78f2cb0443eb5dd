// The director's entity creation, deletion and the battle's teardown.

#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "battle/FightManager.h"
#include "combatants/FightCoin.h"
#include "combatants/FightEffect.h"
#include "combatants/FightMember.h"
#include "combatants/FightObstacle.h"
#include "combatants/FightProp.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "engine/render/camera.h"
#include "presentation/CameraCtrl.h"
#include "projectiles/FightBullet.h"

namespace {

// Files an entity under its id so that the latest creation wins. try_emplace stores a copy of the
// pointer only when the id is new; for a taken id it leaves the old entry in place, and the branch
// below overwrites it. Creating id 7 twice therefore logs a warning and leaves the second entity
// under 7. The first one is not disposed here, it only loses the registry's reference.
template <class Entity>
void File(std::map<int, std::shared_ptr<Entity>>& registry, std::int32_t id, std::shared_ptr<Entity> entity,
          const char* kind) {
  auto [it, added] = registry.try_emplace(id, entity);
  if (!added) {
    engine::Debug::LogWarning(std::string("FightManager: ") + kind + " " + std::to_string(id) +
                              " replaced; the earlier one is no longer reachable");
    it->second = std::move(entity);
  }
}

// Disposes one entity and keeps a standard exception from reaching the caller, so one failing
// disposal does not stop the walk in DisposeAll. Null entries are skipped.
template <class Entity>
void DisposeOne(const std::shared_ptr<Entity>& entity) {
  if (!entity) return;
  try {
    entity->Dispose();
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string("FightManager.Release: a disposal failed: ") + e.what());
  }
}

// Disposes every entity of a registry taken out of it first, so nothing a disposal does can
// change the registry under the walk.
template <class Registry>
void DisposeAll(Registry& registry) {
  // The local container also keeps the entities alive until the walk ends. If one disposal asks
  // for a sibling to be deleted by id, the look-up finds nothing, and the sibling is still
  // disposed when the walk reaches it.
  Registry taken;
  taken.swap(registry);
  for (auto& entry : taken) {
    // Decided at compile time: map entries carry the entity in their second member, while list
    // elements are the pointer itself. One template thus serves the id maps, the effect list and
    // the coin lists.
    if constexpr (requires { entry.second; }) {
      DisposeOne(entry.second);
    } else {
      DisposeOne(entry);
    }
  }
}

// Clears the flag however the scope ends.
struct ReleasingScope {
  // Refers to the director's own flag, so the scope must not outlive the director.
  bool& flag;
  explicit ReleasingScope(bool& f) : flag(f) { flag = true; }
  ~ReleasingScope() { flag = false; }
  // A copy would clear the flag at its own end, while the first scope was still running.
  ReleasingScope(const ReleasingScope&) = delete;
  ReleasingScope& operator=(const ReleasingScope&) = delete;
};

}  // namespace

// Builds a combatant and files it under its id. The camera rig is required because the shadow
// object list comes from it; if the rig exists but has no such list, the member gets a handle made
// from null instead of an error.
std::shared_ptr<FightMember> FightManager::CreateFightMember(std::int32_t id, const std::string& model, float x,
                                                             float y, float z, float fx, float fy, float fz) {
  RefuseWhileReleasing("CreateFightMember");
  CameraCtrl* rig = cameraCtrl.get();
  if (rig == nullptr) throw engine::ScriptError("FightManager.CreateFightMember: no camera rig (CameraRoot with CameraCtrl)");
  auto member = std::make_shared<FightMember>();
  engine::Transform* shadows = rig->GetShadowObjectList();
  // Set before Initialize runs, so the handle is already in place during initialization.
  member->shadowProjectorObjects = engine::Handle<engine::GameObject>::From(shadows ? shadows->gameObject() : nullptr);
  member->Initialize(id, model, x, y, z, fx, fy, fz);
  // Filed last: if Initialize throws, MemberDict still holds whatever it held before under this
  // id.
  File(MemberDict, id, member, "combatant");
  return member;
}

// Effects have no id, so they go into a list where the same model may appear many times and
// nothing is replaced. Release disposes what is in that list.
std::shared_ptr<FightEffect> FightManager::CreateFightEffect(const std::string& model, float x, float y, float z,
                                                             float fx, float fy, float fz, const std::string& state) {
  RefuseWhileReleasing("CreateFightEffect");
  auto effect = std::make_shared<FightEffect>();
  effect->Initialize(model, x, y, z, fx, fy, fz, state);
  effectDict.push_back(effect);
  return effect;
}

// Attaches an effect to the main camera. It is not entered in effectDict, so the walk in Release
// does not cover it, and its upkeep lies with the holder of the returned pointer.
std::shared_ptr<FightEffect> FightManager::CreateCameraEffect(const std::string& model, float x, float y, float z,
                                                              float fx, float fy, float fz, const std::string& state) {
  engine::Camera* camera = engine::Camera::main();
  if (camera == nullptr) throw engine::ScriptError("FightManager.CreateCameraEffect: no main camera");
  auto effect = std::make_shared<FightEffect>();
  effect->Initialize(model, x, y, z, fx, fy, fz, state);
  effect->SetParent(camera->transform());
  // Given again after parenting, because Initialize applied the position before the effect had the
  // camera as its parent.
  effect->SetPosition(x, y, z);
  return effect;
}

// Keeps one looping effect per model. A repeated call replays the filed effect and returns it; the
// position and angles of that call are not used. A null entry counts as absent and is overwritten
// below.
std::shared_ptr<FightEffect> FightManager::CreateLoopEffect(const std::string& model, float x, float y, float z,
                                                            float fx, float fy, float fz) {
  if (auto it = loopEffectDict.find(model); it != loopEffectDict.end() && it->second) {
    it->second->Play();
    return it->second;
  }
  auto effect = std::make_shared<FightEffect>();
  effect->Initialize(model, x, y, z, fx, fy, fz, "loop");
  loopEffectDict[model] = effect;
  return effect;
}

// Stops the looping effect of a model and returns it, or null when none is filed. Without destroy
// the entry stays, so the next CreateLoopEffect replays the same object. With destroy the returned
// effect has already been disposed.
std::shared_ptr<FightEffect> FightManager::StopLoopEffect(const std::string& model, bool destroy) {
  auto it = loopEffectDict.find(model);
  if (it == loopEffectDict.end()) return nullptr;
  // A counted copy, needed because erasing the entry below drops the registry's reference and
  // invalidates the iterator.
  std::shared_ptr<FightEffect> effect = it->second;
  if (effect) effect->Stop();
  if (destroy) {
    loopEffectDict.erase(it);
    if (effect) effect->Dispose();
  }
  return effect;
}

// Shares ObstacleDict with the custom and trigger variants, so ids must be unique across all
// three: a trigger obstacle created with id 5 replaces an ordinary obstacle filed under 5.
std::shared_ptr<FightObstacle> FightManager::CreateFightObstacle(std::int32_t id, const std::string& model, float x,
                                                                 float y, float z, float fx, float fy, float fz) {
  RefuseWhileReleasing("CreateFightObstacle");
  auto obstacle = std::make_shared<FightObstacle>();
  obstacle->Initialize(id, model, x, y, z, fx, fy, fz);
  File(ObstacleDict, id, obstacle, "obstacle");
  return obstacle;
}

// Makes an obstacle from an object that already exists in the scene instead of from a model name.
// Null is refused before anything is built.
std::shared_ptr<FightObstacle> FightManager::CreateCustomFightObstacle(std::int32_t id, engine::GameObject* object) {
  RefuseWhileReleasing("CreateCustomFightObstacle");
  if (object == nullptr) throw engine::ScriptError("FightManager.CreateCustomFightObstacle: no scene object (nil or destroyed)");
  auto obstacle = std::make_shared<FightObstacle>();
  obstacle->InitializeCustom(object, id);
  File(ObstacleDict, id, obstacle, "obstacle");
  return obstacle;
}

std::shared_ptr<FightObstacle> FightManager::CreateTriggerObstacle(const std::string& model, std::int32_t id, float x,
                                                                   float y, float z, float sx, float sy, float sz,
                                                                   float fx, float fy, float fz) {
  RefuseWhileReleasing("CreateTriggerObstacle");
  auto obstacle = std::make_shared<FightObstacle>();
  obstacle->Initialize(id, model, x, y, z, fx, fy, fz);
  // The obstacle is initialized but not yet filed, so neither Release nor DelFightObstacle could
  // reach it. A failure to scale therefore disposes it here and passes the same exception on.
  try {
    obstacle->SetScale(sx, sy, sz);
  } catch (...) {
    obstacle->Dispose();
    throw;
  }
  obstacle->SetTrigger(true);
  File(ObstacleDict, id, obstacle, "obstacle");
  return obstacle;
}

// Removes a combatant; an unknown id is ignored. The entry goes before Dispose runs, so code
// called from the disposal no longer finds the member under this id, and the local pointer keeps
// it alive meanwhile.
void FightManager::DelFightMember(std::int32_t id) {
  auto it = MemberDict.find(id);
  if (it == MemberDict.end()) return;
  std::shared_ptr<FightMember> member = it->second;
  MemberDict.erase(it);
  if (member) member->Dispose();
}

// Creates a projectile, placed at a node of the owner's model when one is asked for and found.
// With memberId 0, an empty node or "none", it starts at the origin with identity rotation and no
// offset, and the given angles and offset go unused.
std::shared_ptr<FightBullet> FightManager::CreateFightBullet(std::int32_t id, const std::string& model,
                                                             std::int32_t memberId, std::int32_t speed,
                                                             const std::string& node, float rx, float ry, float rz,
                                                             float ox, float oy, float oz) {
  RefuseWhileReleasing("CreateFightBullet");
  // Checked before anything is built, so a NaN or an infinity cannot reach the position or
  // rotation arithmetic.
  for (float v : {rx, ry, rz, ox, oy, oz})
    if (!std::isfinite(v)) throw engine::ScriptError("FightManager.CreateFightBullet: the angles or offset are not finite");
  auto bullet = std::make_shared<FightBullet>();
  engine::GameObject* hang = nullptr;
  if (!node.empty() && node != "none" && memberId != 0) {
    hang = GetMemberHandingNode(memberId, node);
    // A missing node is logged, not thrown: the projectile is still created, with the same
    // defaults as one that asked for no node. The name in the message stays empty if the owner or
    // its model is gone.
    if (hang == nullptr) {
      std::shared_ptr<FightMember> owner = GetFightMember(memberId);
      engine::GameObject* ownerModel = owner ? owner->member.get() : nullptr;
      engine::Debug::LogError("成员【" + (ownerModel ? ownerModel->name() : std::string()) + "】身上的子弹挂节点" + node + "不存在");
    }
  }
  engine::Vector3 position(0.0f), offset(0.0f);
  engine::Quaternion rotation = engine::QuaternionIdentity();
  if (hang != nullptr) {
    const engine::Transform* t = hang->transform();
    position = t->position();
    // The rotation comes from the given angles alone; the node's own rotation affects only the
    // offset.
    rotation = engine::math::Euler(rx, ry, rz);
    // The offset is measured along the node's axes. With a right axis of (0, 0, -1) and ox = 2,
    // the sideways part becomes (0, 0, -2).
    offset = t->right() * ox + t->up() * oy + t->forward() * oz;
  }
  bullet->Initialize(id, model, position.x, position.y, position.z, speed, rotation.x, rotation.y, rotation.z,
                     rotation.w, offset.x, offset.y, offset.z);
  // The owner id is passed even when no node was used. This runs before filing, so an exception
  // here leaves BulletDict unchanged.
  bullet->AfterInitBullet(memberId);
  File(BulletDict, id, bullet, "projectile");
  return bullet;
}

// Same order as DelFightMember: the entry is erased first, then the projectile is disposed through
// the local pointer. An unknown id does nothing.
void FightManager::DelFightBullet(std::int32_t id) {
  auto it = BulletDict.find(id);
  if (it == BulletDict.end()) return;
  std::shared_ptr<FightBullet> bullet = it->second;
  BulletDict.erase(it);
  if (bullet) bullet->Dispose();
}

// Serves ordinary, custom and trigger obstacles alike, since they share one registry.
void FightManager::DelFightObstacle(std::int32_t id) {
  auto it = ObstacleDict.find(id);
  if (it == ObstacleDict.end()) return;
  std::shared_ptr<FightObstacle> obstacle = it->second;
  ObstacleDict.erase(it);
  if (obstacle) obstacle->Dispose();
}

// The creators that use this call it first, so a refused request builds nothing. It keeps a
// disposal from adding entities to a registry that Release has already emptied.
void FightManager::RefuseWhileReleasing(const char* operation) const {
  if (releasing_)
    throw engine::ScriptError(std::string("FightManager.") + operation + ": refused while the battle is being released");
}

// Reuses a free coin of the same model before making one. With three pooled coins and only the
// second free, that one is re-initialized and returned, and no new id is assigned here.
std::shared_ptr<FightCoin> FightManager::CreateFightCoin(const std::string& model, float x, float y, float z,
                                                         float fx, float fy, float fz) {
  RefuseWhileReleasing("CreateFightCoin");
  if (auto it = coinPool.find(model); it != coinPool.end()) {
    for (const std::shared_ptr<FightCoin>& coin : it->second) {
      if (coin && coin->CheckIsFree()) {
        coin->ReInit(x, y, z, fx, fy, fz);
        return coin;
      }
    }
  }
  std::shared_ptr<FightCoin> coin = CreateFightCoinModel(model, x, y, z, fx, fy, fz);
  // The pool entry is touched only after the coin exists, so a failed creation leaves no empty
  // list behind.
  coinPool[model].push_back(coin);
  return coin;
}

// Makes a coin without pooling it; CreateFightCoin does that.
std::shared_ptr<FightCoin> FightManager::CreateFightCoinModel(const std::string& model, float x, float y, float z,
                                                              float fx, float fy, float fz) {
  auto coin = std::make_shared<FightCoin>();
  coin->Initialize(model, x, y, z, fx, fy, fz);
  // Incremented before use and after Initialize: with the counter at 4 the coin gets 5, and a
  // failed initialization uses up no number.
  coin->SetId(++cointCount);
  return coin;
}

std::shared_ptr<FightProp> FightManager::CreateFightProp(const std::string& model, float x, float y, float z) {
  RefuseWhileReleasing("CreateFightProp");
  auto prop = std::make_shared<FightProp>();
  prop->Initialize(model, x, y, z);
  propList.push_back(prop);
  return prop;
}

// Hides projectiles, listed effects and looping effects while leaving them filed. Combatants,
// obstacles, coins and props are not touched.
void FightManager::PreloadHide() {
  for (const auto& [id, bullet] : BulletDict)
    if (bullet) bullet->SetActive(false);
  for (const std::shared_ptr<FightEffect>& effect : effectDict)
    if (effect) effect->SetActive(false, 0.0f);
  for (const auto& [path, effect] : loopEffectDict)
    if (effect) effect->SetActive(false, 0.0f);
}

// Tears the battle down: subscribers first, then each registry in turn.
void FightManager::Release() {
  if (releasing_) {
    engine::Debug::LogError("FightManager.Release: already releasing; the nested call does nothing");
    return;
  }
  // The subscribers run once: the hook is emptied before they run, and one that throws is
  // logged without stopping the teardown.
  if (!OnRelease.Empty()) {
    // Fired from a copy, so clearing the hook does not disturb the run. The releasing flag is
    // still false here: a subscriber may create entities, and the walks below then dispose those
    // that were filed.
    const engine::ActionList<> subscribers = OnRelease;
    OnRelease.Clear();
    try {
      subscribers.Fire();
    } catch (const std::exception& e) {
      engine::Debug::LogError(std::string("FightManager.Release: an OnRelease subscriber failed: ") + e.what());
    }
  }
  // Set only after the subscribers have finished, and held until the function returns or throws.
  const ReleasingScope releasing(releasing_);
  engine::Debug::Log("!!!!!!!!!!FightManager!!!!!!!!!!!!!!!release===1");
  DisposeAll(MemberDict);
  engine::Debug::Log("!!!!!!!!!!FightManager!!!!!!!!!!!!!!!release===2");
  DisposeAll(BulletDict);
  engine::Debug::Log("!!!!!!!!!!FightManager!!!!!!!!!!!!!!!release===3");
  DisposeAll(ObstacleDict);
  engine::Debug::Log("!!!!!!!!!!FightManager!!!!!!!!!!!!!!!release===4");
  DisposeAll(effectDict);
  engine::Debug::Log("!!!!!!!!!!FightManager!!!!!!!!!!!!!!!release===5");
  std::map<std::string, engine::Handle<engine::GameObject>> chunks;
  chunks.swap(SceneDict);
  // Chunks whose object is already gone give null and are skipped.
  for (const auto& [key, chunk] : chunks)
    if (engine::GameObject* object = chunk.get()) engine::Destroy(object);
  engine::Debug::Log("!!!!!!!!!!FightManager!!!!!!!!!!!!!!!release===6");
  std::map<std::string, std::vector<std::shared_ptr<FightCoin>>> pool;
  pool.swap(coinPool);
  for (auto& [path, coins] : pool) DisposeAll(coins);
  engine::Debug::Log("!!!!!!!!!!FightManager!!!!!!!!!!!!!!!release===7");
  // The pickups are dropped, not disposed.
  std::vector<std::shared_ptr<FightProp>> props;
  // Locals are destroyed in reverse order, so the prop references go before the releasing flag is
  // cleared.
  props.swap(propList);
}
