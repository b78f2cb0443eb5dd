#pragma once
// Scenes and the scene manager. A scene is read from the packaged data folder
// ("<streamingAssetsPath>/Scenes/<name>.scene.json", see node_format.h) or from a registered
// provider (scene bundles). Loading in single mode destroys every object of the loaded scenes
// except those kept with DontDestroyOnLoad; a load completes before LoadScene returns (Awake and
// OnEnable of the new objects ran, sceneLoaded fired; Start comes with the next Update stage).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/delegate.h"
#include "engine/core/object.h"

namespace engine {

class GameObject;
namespace detail {
struct Lifecycle;
}

enum class LoadSceneMode { Single, Additive };

class Scene final : public Object {
public:
  const char* TypeName() const override { return "Scene"; }
  bool isLoaded() const { return !IsDestroyed(); }
  int rootCount() const { return static_cast<int>(roots_.size()); }
  std::vector<GameObject*> GetRootGameObjects() const;
  // The owning list of root objects, in order (engine internal).
  const std::vector<std::shared_ptr<GameObject>>& roots() const { return roots_; }

  explicit Scene(std::string name);  // made by SceneManager

private:
  friend class SceneManager;
  friend class GameObject;
  friend class Transform;
  friend struct detail::Lifecycle;
  std::vector<std::shared_ptr<GameObject>> roots_;
};

// An asynchronous scene load. Progress runs from 0 to 0.9 while the scene is read; it stays at
// 0.9 while allowSceneActivation is false; activation makes it 1 and isDone true.
class AsyncOperation {
public:
  float progress() const { return progress_; }
  bool isDone() const { return done_; }
  bool allowSceneActivation() const { return allow_activation_; }
  void set_allowSceneActivation(bool allow) { allow_activation_ = allow; }
  // Fired once, when the operation is done.
  ActionList<AsyncOperation*> completed;

  const std::string& sceneName() const { return scene_name_; }

private:
  friend class SceneManager;
  std::string scene_name_;
  LoadSceneMode mode_ = LoadSceneMode::Single;
  nlohmann::json data_;
  int frames_loading_ = 0;
  float progress_ = 0.0f;
  bool allow_activation_ = true;
  bool done_ = false;
};

class SceneManager {
public:
  // Scene data: the node-format JSON of a scene by name, or nothing. Providers registered here
  // are asked first, newest first; the packaged folder last.
  using SceneProvider = std::function<std::optional<nlohmann::json>(const std::string& name)>;
  static std::uint64_t AddSceneProvider(SceneProvider provider);
  static void RemoveSceneProvider(std::uint64_t token);

  // Loads now. A scene that cannot be found or read writes an error line
  // ("Scene '<name>' couldn't be loaded: <reason>") and changes nothing; the result is then null.
  static Scene* LoadScene(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
  // Starts an asynchronous load, advanced in each frame's end-of-frame stage (one frame to read,
  // then activation when allowed). Loads queue behind each other. Null with the error line when
  // the scene cannot be found.
  static std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& name,
                                                        LoadSceneMode mode = LoadSceneMode::Single);

  // The scene new objects go to. Before any load: an empty scene named "".
  static Scene* GetActiveScene();
  static bool SetActiveScene(Scene* scene);
  static Scene* GetSceneByName(std::string_view name);
  // Loaded scenes in load order (the keep-alive scene, once it exists, is not among them).
  static int sceneCount();
  static Scene* GetSceneAt(int index);
  // The scene of the objects kept across loads ("DontDestroyOnLoad"); null until first used.
  static Scene* keptScene();
  static void MoveGameObjectToScene(GameObject* root, Scene* scene);

  // Fired after a scene was loaded and its objects awoken.
  static inline ActionList<Scene*, LoadSceneMode> sceneLoaded;
  // Fired after a scene was unloaded (its objects destroyed).
  static inline ActionList<Scene*> sceneUnloaded;

  // Engine internals.
  static void AdvanceAsyncLoads();  // end-of-frame stage
  // Every scene (loaded and kept) in order: the iteration order of Find and of the frame.
  static std::vector<Scene*> AllScenes();
  // Places a detached root into a scene (lifecycle starts for its active objects).
  static void AttachRoot(std::shared_ptr<GameObject> root, Scene* scene);
  // Destroys every scene and object at once and forgets pending loads (engine reset).
  static void UnloadEverything();
};

// Keeps a root object (and its children) across scene loads. A non-root object is refused with
// a warning line.
void DontDestroyOnLoad(GameObject* root);
void DontDestroyOnLoad(Object* objectOrComponent);

}  // namespace engine
