/*
 * Keeps the loaded scenes, the active one, the kept one, the data providers and the queued loads
 * in one static state. A load finds its JSON by name, and Activate then builds the roots detached,
 * unloads the old scenes in single mode, lists the new scene and attaches the roots before firing
 * sceneLoaded. LoadSceneAsync finds the data at once and leaves only the activation to
 * AdvanceAsyncLoads. Objects change scene through AttachRoot, which needs a live root without a
 * parent.
 */
#include "engine/core/scene.h"

#include <algorithm>
#include <deque>

#include "engine/core/game_object.h"
#include "engine/core/lifecycle.h"
#include "engine/core/log.h"
#include "engine/core/node_format.h"
#include "engine/core/read_file.h"
#include "engine/core/safe_name.h"
#include "engine/core/time.h"

namespace engine {
namespace {

constexpr const char* kKeptSceneName = "DontDestroyOnLoad";

struct Provider {
  std::uint64_t token;
  SceneManager::SceneProvider fn;
};

// The vector and kept own their scenes, while active is a bare pointer that must be cleared when
// its scene goes. The kept scene is never put in scenes, which is why single-mode loads and
// sceneCount pass over it.
struct SceneState {
  std::vector<std::shared_ptr<Scene>> scenes;  // loaded, in load order
  std::shared_ptr<Scene> kept;
  Scene* active = nullptr;
  std::vector<Provider> providers;
  std::uint64_t nextToken = 1;
  std::deque<std::shared_ptr<AsyncOperation>> async;
};

SceneState& S() {
  static SceneState state;
  return state;
}

std::shared_ptr<Scene> MakeScene(std::string name);

// The scene's node data, or nothing with the reason.
std::optional<nlohmann::json> FindSceneData(const std::string& name, std::string& reason) {
  // The name becomes part of a file path below, so it must not lead out of the Scenes folder.
  if (!IsPlainRelativeName(name)) {
    reason = "invalid scene name";
    return std::nullopt;
  }
  auto& providers = S().providers;
  for (auto it = providers.rbegin(); it != providers.rend(); ++it) {
    std::optional<nlohmann::json> data;
    // A provider that throws leaves data empty, and the search moves on to the next one.
    detail::Guarded([&] { data = it->fn(name); });
    if (data) return data;
  }
  const std::string path = JoinPath(Application::streamingAssetsPath(), "Scenes/" + name + ".scene.json");
  std::optional<std::string> text = ReadWholeFileText(path);
  if (!text) {
    reason = "not found (" + path + ")";
    return std::nullopt;
  }
  // With exceptions turned off, a syntax error yields a discarded value, which the next check
  // catches.
  nlohmann::json data = nlohmann::json::parse(*text, nullptr, false);
  if (data.is_discarded() || !data.is_object()) {
    reason = "not a scene file (" + path + ")";
    return std::nullopt;
  }
  return data;
}

void DestroySceneObjects(Scene* scene) {
  // Roots in order; each destruction removes the root from the list.
  while (!scene->roots().empty()) {
    // The front is read afresh on each pass, because destroying a root can run code that changes
    // the list.
    GameObject* root = scene->roots().front().get();
    DestroyImmediate(root);
    if (!scene->roots().empty() && scene->roots().front().get() == root) {
      // Already destroyed but still listed: drop it so the loop ends.
      auto& roots = const_cast<std::vector<std::shared_ptr<GameObject>>&>(scene->roots());
      // The list may hold the last reference, so the root is handed on before it is erased.
      ObjectLifetime::KeepUntilEndOfFrame(roots.front());
      roots.erase(roots.begin());
    }
  }
}

// Pass a pointer held outside the scenes list, since this erases from it. The scene stays listed
// while its objects are destroyed, but sceneUnloaded handlers already find it gone from the list.
void UnloadScene(const std::shared_ptr<Scene>& scene) {
  DestroySceneObjects(scene.get());
  ObjectLifetime::Mark(scene.get());
  ObjectLifetime::KeepUntilEndOfFrame(scene);
  auto& scenes = S().scenes;
  scenes.erase(std::remove(scenes.begin(), scenes.end(), scene), scenes.end());
  if (S().active == scene.get()) S().active = nullptr;
  SceneManager::sceneUnloaded.Fire(scene.get());
}

Scene* Activate(const std::string& name, const nlohmann::json& data, LoadSceneMode mode) {
  // Build the new objects first (detached, no messages), so that a broken file changes nothing.
  std::vector<std::shared_ptr<GameObject>> roots;
  // A scene without "roots" loads as an empty one. The check must come first, because the const
  // operator[] requires the key to exist.
  if (data.contains("roots")) {
    const nlohmann::json& list = data["roots"];
    if (!list.is_array()) {
      Debug::LogError("Scene '" + name + "' couldn't be loaded: \"roots\" is not an array");
      return nullptr;
    }
    for (const auto& node : list) {
      auto root = ReadNodeTree(node);
      if (!root) {
        Debug::LogError("Scene '" + name + "' couldn't be loaded: a root node is invalid");
        return nullptr;
      }
      roots.push_back(std::move(root));
    }
  }
  if (mode == LoadSceneMode::Single) {
    // Iterates over a copy, as UnloadScene removes each scene from the original list.
    auto old = S().scenes;
    for (const auto& scene : old) UnloadScene(scene);
  }
  auto scene = MakeScene(name);
  S().scenes.push_back(scene);
  // An additive load takes over as the active scene only when there is none.
  if (mode == LoadSceneMode::Single || S().active == nullptr) S().active = scene.get();
  // The scene is already listed here, so startup code can look it up. Roots start one by one, so
  // the first one's code runs while later roots are still detached.
  for (auto& root : roots) SceneManager::AttachRoot(std::move(root), scene.get());
  SceneManager::sceneLoaded.Fire(scene.get(), mode);
  return scene.get();
}

}  // namespace

Scene::Scene(std::string name) : Object(std::move(name)) {}

namespace {
std::shared_ptr<Scene> MakeScene(std::string name) { return std::make_shared<Scene>(std::move(name)); }
}  // namespace

std::vector<GameObject*> Scene::GetRootGameObjects() const {
  std::vector<GameObject*> out;
  // The list can still hold destroyed roots, which are left out here but counted by rootCount.
  for (const auto& r : roots_)
    if (!r->IsDestroyed()) out.push_back(r.get());
  return out;
}

std::uint64_t SceneManager::AddSceneProvider(SceneProvider provider) {
  // Counting starts at 1, so 0 is never given out as a token.
  std::uint64_t token = S().nextToken++;
  S().providers.push_back({token, std::move(provider)});
  return token;
}

void SceneManager::RemoveSceneProvider(std::uint64_t token) {
  auto& p = S().providers;
  p.erase(std::remove_if(p.begin(), p.end(), [token](const Provider& x) { return x.token == token; }), p.end());
}

Scene* SceneManager::LoadScene(const std::string& name, LoadSceneMode mode) {
  std::string reason;
  auto data = FindSceneData(name, reason);
  if (!data) {
    Debug::LogError("Scene '" + name + "' couldn't be loaded: " + reason);
    return nullptr;
  }
  return Activate(name, *data, mode);
}

// The data is read during this call, so a missing scene gives null at once, and later changes to
// the file or the providers do not affect a queued load.
std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(const std::string& name, LoadSceneMode mode) {
  std::string reason;
  auto data = FindSceneData(name, reason);
  if (!data) {
    Debug::LogError("Scene '" + name + "' couldn't be loaded: " + reason);
    return nullptr;
  }
  auto op = std::make_shared<AsyncOperation>();
  op->scene_name_ = name;
  op->mode_ = mode;
  op->data_ = std::move(*data);
  S().async.push_back(op);
  return op;
}

void SceneManager::AdvanceAsyncLoads() {
  auto& queue = S().async;
  if (queue.empty()) return;
  // Only the first load advances; the others wait behind it.
  std::shared_ptr<AsyncOperation> op = queue.front();
  ++op->frames_loading_;
  op->progress_ = 0.9f;
  // A load held back here stays at the front of the queue and blocks all loads behind it.
  if (!op->allow_activation_) return;
  // Removed before activation, because that runs callbacks which may queue further loads or clear
  // the queue. The local pointer keeps the operation alive.
  queue.pop_front();
  Activate(op->scene_name_, op->data_, op->mode_);
  // Callers may hold the operation for long, so the scene data is released now.
  op->data_ = nlohmann::json();
  op->progress_ = 1.0f;
  op->done_ = true;
  // Fired last, so handlers see isDone true and progress 1.
  op->completed.Fire(op.get());
}

// This getter can change state. Without a usable active scene it picks the first loaded one, and
// with none loaded it adds an unnamed scene, so sceneCount goes from 0 to 1 and sceneLoaded does
// not fire.
Scene* SceneManager::GetActiveScene() {
  SceneState& s = S();
  if (s.active != nullptr && !s.active->IsDestroyed()) return s.active;
  if (!s.scenes.empty()) {
    s.active = s.scenes.front().get();
    return s.active;
  }
  auto scene = MakeScene("");
  s.scenes.push_back(scene);
  s.active = scene.get();
  return s.active;
}

bool SceneManager::SetActiveScene(Scene* scene) {
  // New objects go to the active scene, so in the kept scene they would survive single-mode loads.
  if (scene == nullptr || scene->IsDestroyed() || scene == S().kept.get()) return false;
  for (const auto& s : S().scenes)
    if (s.get() == scene) {
      S().active = scene;
      return true;
    }
  return false;
}

Scene* SceneManager::GetSceneByName(std::string_view name) {
  // When a scene is loaded twice, the one loaded first is returned.
  for (const auto& s : S().scenes)
    if (s->name() == name) return s.get();
  if (S().kept && name == kKeptSceneName) return S().kept.get();
  return nullptr;
}

int SceneManager::sceneCount() { return static_cast<int>(S().scenes.size()); }

Scene* SceneManager::GetSceneAt(int index) {
  if (index < 0 || index >= sceneCount()) return nullptr;
  return S().scenes[static_cast<std::size_t>(index)].get();
}

Scene* SceneManager::keptScene() { return S().kept.get(); }

std::vector<Scene*> SceneManager::AllScenes() {
  std::vector<Scene*> out;
  for (const auto& s : S().scenes) out.push_back(s.get());
  if (S().kept) out.push_back(S().kept.get());
  return out;
}

void SceneManager::AttachRoot(std::shared_ptr<GameObject> root, Scene* scene) {
  if (!root || root->IsDestroyed() || scene == nullptr || scene->IsDestroyed()) return;
  GameObject* raw = root.get();
  if (raw->transform()->parent() != nullptr) return;
  scene->roots_.push_back(std::move(root));
  // Set before Refresh, so that code run by the starting lifecycle finds the object in its scene.
  detail::Lifecycle::SetScene(raw, scene);
  detail::Lifecycle::Refresh(raw);
}

void SceneManager::MoveGameObjectToScene(GameObject* root, Scene* scene) {
  if (root == nullptr || root->IsDestroyed() || scene == nullptr || scene->IsDestroyed()) return;
  if (root->transform()->parent() != nullptr) {
    Debug::LogError("MoveGameObjectToScene: '" + root->name() + "' is not a root object");
    return;
  }
  Scene* from = root->scene();
  // Returning here also keeps the root's place in the order, where attaching again would move it
  // to the end.
  if (from == scene) return;
  // Taken before the erase below, which could otherwise drop the last reference to the object.
  auto self = std::static_pointer_cast<GameObject>(root->shared_from_this());
  if (from != nullptr) {
    auto& roots = from->roots_;
    roots.erase(std::remove(roots.begin(), roots.end(), self), roots.end());
  }
  AttachRoot(std::move(self), scene);
}

void SceneManager::UnloadEverything() {
  SceneState& s = S();
  // Dropped loads never fire completed, and an operation still held by a caller stays not done.
  s.async.clear();
  auto scenes = s.scenes;
  for (const auto& scene : scenes) UnloadScene(scene);
  if (s.kept) {
    // The kept scene stays reachable through keptScene while its objects are destroyed. Unlike
    // UnloadScene, this path does not fire sceneUnloaded.
    auto kept = s.kept;
    DestroySceneObjects(kept.get());
    ObjectLifetime::Mark(kept.get());
    ObjectLifetime::KeepUntilEndOfFrame(kept);
    s.kept.reset();
  }
  // Code run during the unloading may have added a scene, for example through GetActiveScene, so
  // the list is emptied once more.
  s.scenes.clear();
  s.active = nullptr;
}

void DontDestroyOnLoad(GameObject* root) {
  if (root == nullptr || root->IsDestroyed()) return;
  if (root->transform()->parent() != nullptr) {
    Debug::LogWarning("DontDestroyOnLoad only works for root GameObjects or components on root GameObjects.");
    return;
  }
  SceneState& s = S();
  if (!s.kept) s.kept = MakeScene(kKeptSceneName);
  SceneManager::MoveGameObjectToScene(root, s.kept.get());
}

void DontDestroyOnLoad(Object* objectOrComponent) {
  // A null pointer or an object of another type matches neither cast and is ignored. A component
  // stands for its game object, which must itself be a root.
  if (auto* go = dynamic_cast<GameObject*>(objectOrComponent)) DontDestroyOnLoad(go);
  else if (auto* c = dynamic_cast<Component*>(objectOrComponent)) DontDestroyOnLoad(c->gameObject());
}

}  // namespace engine
