// The director's small object tools for the scripts: creation from model and map paths,
// transforms, tweened rotation and scale, hierarchy, fades, animation, look-ups, layer
// collisions, quitting and the advertisement requests.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "battle/FightManager.h"
#include "combatants/EntityModel.h"
#include "engine/animation/animator.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/safe_name.h"
#include "engine/core/script_error.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/physics/colliders.h"
#include "engine/physics/physics.h"
#include "engine/render/renderer.h"
#include "engine/tween/tween.h"
#include "host/SceneObjectHelper.h"
#include "host/StringHelper.h"
#include "platform/AppMidManager.h"
#include "resources/ABResources.h"
#include "resources/AssetBundleHelper.h"

namespace {

// Gives the scripts single-call operations on scene objects, most of which resolve their arguments
// and hand over to the engine at once. A null object is treated in two ways: some calls ignore it,
// while those that go through Required throw a ScriptError. The two creation calls find their
// template differently, then share Place. The only state kept here between calls is the table of
// running fades, which SetGameObjectFadeInFadeOut reads, cleans and refills.
engine::GameObject* Required(engine::GameObject* object, const char* operation) {
  if (object == nullptr) throw engine::ScriptError(std::string("FightManager.") + operation + ": the object is null");
  return object;
}

engine::GameObject* Place(engine::GameObject* original, float x, float y, float z, float rx, float ry, float rz) {
  return engine::Instantiate(original, engine::Vector3(x, y, z), engine::math::Euler(rx, ry, rz));
}

void LogNoTemplate(const std::string& path) {
  engine::Debug::LogError("CreateGameObject.Initialize: game_model:" + path + " 为空");
}

// The fade running on each material, so that a new fade replaces it instead of fighting it.
std::map<const engine::Material*, std::weak_ptr<engine::Tween>>& RunningFades() {
  // The table holds weak pointers, so it does not keep a finished tween alive. The material
  // pointers serve as keys only and are not dereferenced through the table, since a material may
  // be gone before its entry is swept.
  static std::map<const engine::Material*, std::weak_ptr<engine::Tween>> fades;
  return fades;
}

}  // namespace

// A model without a template is logged and gives null, so scripts must check the result; nothing
// is thrown here.
engine::GameObject* FightManager::CreateGameObject(const std::string& model, float x, float y, float z, float rx,
                                                   float ry, float rz) {
  engine::GameObject* original = EntityModel::LoadTemplate(model);
  if (original == nullptr) {
    LogNoTemplate(model);
    return nullptr;
  }
  return Place(original, x, y, z, rx, ry, rz);
}

// The path yields both a bundle name and the keys to look up inside it. A path too short to split
// makes the helpers throw out_of_range, which is reported like a missing template and gives null.
engine::GameObject* FightManager::CreateSceneGameObject(const std::string& path, float x, float y, float z, float rx,
                                                        float ry, float rz) {
  std::string bundle;
  std::vector<std::string> keys;
  try {
    bundle = StringHelper::GetMapSplitAB(path);
    keys = StringHelper::GetMapSplitName(path);
  } catch (const std::out_of_range&) {
    LogNoTemplate(path);
    return nullptr;
  }
  // Checked before the load, so a name that leaves the bundle folder never reaches LoadBundle.
  if (!engine::IsPlainRelativeName(bundle)) {
    engine::Debug::LogError("FightManager.CreateSceneGameObject: the map path '" + path +
                            "' does not name a bundle (a relative name without \"..\")");
    return nullptr;
  }
  ABResources::GetInstance()->LoadBundle(AssetBundleHelper::StringToAB(bundle));
  engine::GameObject* original = SceneObjectHelper::GetObjectInABPaths(bundle, keys);
  if (original == nullptr) {
    LogNoTemplate(path);
    return nullptr;
  }
  return Place(original, x, y, z, rx, ry, rz);
}

void FightManager::SetGameObjectPosition(engine::GameObject* object, float x, float y, float z) {
  if (object != nullptr) object->transform()->set_position(engine::Vector3(x, y, z));
}

void FightManager::SetGameObjectLocalPosition(engine::GameObject* object, float x, float y, float z) {
  if (object != nullptr) object->transform()->set_localPosition(engine::Vector3(x, y, z));
}

// The angles are relative to the parent, while SetGameObjectPosition works in world space.
void FightManager::SetGameObjectRotation(engine::GameObject* object, float x, float y, float z) {
  if (object != nullptr) object->transform()->set_localEulerAngles(engine::Vector3(x, y, z));
}

void FightManager::SetObjectScale(engine::GameObject* object, float s) {
  Required(object, "SetObjectScale")->transform()->set_localScale(engine::Vector3(s, s, s));
}

// Reaches the uniform scale over time by a tween, where SetObjectScale sets it at once. Both throw
// on a null object.
void FightManager::SetGameObjectScale(engine::GameObject* object, float size, float time) {
  engine::Tweens::Scale(Required(object, "SetGameObjectScale")->transform(), engine::Vector3(size, size, size), time);
}

void FightManager::DoRotate(engine::GameObject* object, float x, float y, float z, float duration, int loops, int ease,
                            std::function<void()> onComplete) {
  if (object == nullptr) return;
  // Beyond360 allows more than one full turn: y = 720 is not cut down to the shortest way round.
  engine::TweenPtr tween = engine::Tweens::LocalRotate(object->transform(), engine::Vector3(x, y, z), duration,
                                                       engine::RotateMode::Beyond360);
  // Set before the early return below, so loops and easing also apply to a turn without a
  // callback.
  tween->SetLoops(loops, engine::LoopType::Restart).SetEase(ease);
  if (!onComplete) return;
  // Dropped when the tween ends in any way, so an endless turn does not keep the script's
  // function once it is killed or its object goes, whoever still holds the tween.
  auto held = std::make_shared<std::function<void()>>(std::move(onComplete));
  // The function is moved out and the shared slot cleared before the call. If the callback kills
  // this tween, OnKill then clears an empty slot instead of destroying the function while it runs.
  tween->OnComplete([held] {
    std::function<void()> call = std::move(*held);
    *held = nullptr;
    if (call) call();
  });
  tween->OnKill([held] { *held = nullptr; });
}

// The child keeps its world pose under the new parent. A null child is ignored, but an unknown
// parent name throws.
void FightManager::SetParent(const std::string& parentName, engine::GameObject* child) {
  if (child == nullptr) return;
  engine::GameObject* parent = engine::GameObject::Find(parentName);
  if (parent == nullptr)
    throw engine::ScriptError("FightManager.SetParent: no active scene object '" + parentName + "'");
  child->transform()->SetParent(parent->transform(), true);
}

// The child is tested first, so a null child returns quietly even when the parent is null too.
void FightManager::SetParentByObj(engine::GameObject* parent, engine::GameObject* child) {
  if (child == nullptr) return;
  child->transform()->SetParent(Required(parent, "SetParentByObj")->transform(), true);
}

void FightManager::DestoryGameObject(engine::GameObject* object, float delay) {
  engine::Destroy(Required(object, "DestoryGameObject"), delay);
}

// Returns the number of renderers being faded, for example 2 for two names, or 0 when a target
// lacks the wanted renderer. An empty or unknown name throws instead. A fade value of 1 fades in;
// any other value fades out.
int FightManager::SetGameObjectFadeInFadeOut(engine::GameObject* object, const std::vector<std::string>& names,
                                             float time, const std::string& type, int fade) {
  Required(object, "SetGameObjectFadeInFadeOut");
  const bool fadeIn = fade == 1;
  const bool mesh = type == "MeshRenderer";
  // Any type other than "MeshRenderer" selects the skinned renderer.
  auto rendererOf = [mesh](engine::GameObject* o) -> engine::Renderer* {
    if (mesh) return o->GetComponent<engine::MeshRenderer>();
    return o->GetComponent<engine::SkinnedMeshRenderer>();
  };

  // Every target first, so that a failing entry leaves the object as it was.
  std::vector<engine::Renderer*> renderers;
  if (names.empty()) {
    renderers.push_back(rendererOf(object));
  } else {
    for (const std::string& name : names) {
      engine::Transform* found = name.empty() ? nullptr : object->transform()->Find(name);
      if (found == nullptr)
        throw engine::ScriptError("FightManager.SetGameObjectFadeInFadeOut: nothing named '" + name + "' below '" +
                                  object->name() + "'");
      renderers.push_back(rendererOf(found->gameObject()));
    }
  }
  for (engine::Renderer* r : renderers) {
    if (r == nullptr) {
      engine::Debug::LogError("FightManager.SetGameObjectFade: MeshRenderer 为空");
      return 0;
    }
  }

  const float from = fadeIn ? 0.0f : 1.0f;
  // Fading out a whole MeshRenderer object, with no names given, stops at 0.1. With names, or with
  // a skinned renderer, it goes down to 0.
  const float to = fadeIn ? 1.0f : (mesh && names.empty() ? 0.1f : 0.0f);
  auto& running = RunningFades();
  // Drops the entries of ended tweens; erase returns the next iterator, which keeps the loop
  // valid.
  for (auto it = running.begin(); it != running.end();) it = it->second.expired() ? running.erase(it) : std::next(it);
  for (engine::Renderer* r : renderers) {
    engine::Material* material = r->material();
    // If two entries share a material, the second kills the tween that the first has just started,
    // yet both count in the result.
    if (auto it = running.find(material); it != running.end()) {
      if (auto previous = it->second.lock()) previous->Kill();
    }
    // The start value is written only when the material has no "_Alpha" yet; otherwise its present
    // value is left in place and `from` is not used.
    if (!material->HasProperty("_Alpha")) material->SetFloat("_Alpha", from);
    running[material] = engine::Tweens::Float(material, "_Alpha", to, time);
  }
  return static_cast<int>(renderers.size());
}

// Restarts the clip from its beginning on layer 0. A percent of 100 is normal speed and 150 gives
// 1.5; the speed stays on the animator afterwards. Inactive children are searched too, and an
// object without an animator is left alone.
void FightManager::PlayAnimation(engine::GameObject* object, const std::string& clip, float percent) {
  engine::Animator* animator = Required(object, "PlayAnimation")->GetComponentInChildren<engine::Animator>(true);
  if (animator == nullptr) return;
  animator->Play(clip, 0, 0.0f);
  animator->set_speed(percent / 100.0f);
}

// The cast gives null when the entry under the key is not a GameObject.
engine::GameObject* FightManager::GetCollectNode(engine::GameObject* object, const std::string& key) {
  return dynamic_cast<engine::GameObject*>(SceneObjectHelper::Get(object, key));
}

// A zero vector stands for both an unsupported type and a missing box, so the caller cannot tell
// them apart.
engine::Vector3 FightManager::GetComponentSize(engine::GameObject* object, const std::string& type) {
  Required(object, "GetComponentSize");
  if (type != "BoxCollider") return engine::Vector3(0.0f);
  const auto* box = object->GetComponent<engine::BoxCollider>();
  return box != nullptr ? box->size() : engine::Vector3(0.0f);
}

void FightManager::IgnoreLayerCollision(const std::string& layer1, const std::string& layer2, bool flag) {
  const int a = engine::LayerMask::NameToLayer(layer1);
  const int b = engine::LayerMask::NameToLayer(layer2);
  // A negative index marks an unknown layer. When both names are unknown, the message gives the
  // first.
  if (a < 0 || b < 0)
    throw engine::ScriptError("FightManager.IgnoreLayerCollision: no layer named '" + (a < 0 ? layer1 : layer2) + "'");
  engine::Physics::IgnoreLayerCollision(a, b, flag);
}

void FightManager::ExitApplication() { engine::Application::Quit(); }

void FightManager::TryLoadVideo(const std::string& adId) { AppMidManager::Instance()->Ad_loadVideo(adId); }

void FightManager::TryWatchVideo(std::int32_t positionId, std::int32_t taskId, std::int32_t sdkId,
                                 const std::string& videoId, const std::string& index) {
  AppMidManager::Instance()->Ad_loadAndShowVideo(positionId, taskId, sdkId, videoId, index);
  // Written as soon as the request has been handed over; no result of it is looked at here.
  engine::Debug::Log("视频开始加载");
}
