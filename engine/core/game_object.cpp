/*
 * Builds game objects, manages their components, searches the loaded scenes by name or tag, and
 * runs Awake, OnEnable, OnDisable and OnDestroy. Adding a component or switching an object on or
 * off ends in detail::Lifecycle, which compares a component's awoken_ and on_ flags with the state
 * it should have and makes only the calls that are due. Destroying marks objects as gone, unlinks
 * them and keeps their memory to the end of the frame; Release cuts the links that remain.
 * Callbacks may change the tree at any point, so the lifecycle walks use owning copies of the
 * lists.
 */
#include "engine/core/game_object.h"

#include <algorithm>

#include "engine/core/behaviour.h"
#include "engine/core/component_changes.h"
#include "engine/core/component_registry.h"
#include "engine/core/frame_driver.h"
#include "engine/core/lifecycle.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"

namespace engine {

namespace {
std::uint64_t g_componentChanges = 0;
}  // namespace

std::uint64_t ComponentChangeCount() { return g_componentChanges; }
void detail::NoteComponentChange() { ++g_componentChanges; }

// The Transform is linked by hand because AddComponentInstance refuses one. It goes in first, so
// component_list() starts with it, and transform_ and components_ share its ownership.
GameObject::GameObject(ConstructKey, std::string name) : Object(std::move(name)) {
  transform_ = std::make_shared<Transform>();
  transform_->game_object_ = this;
  components_.push_back(transform_);
}

GameObject* GameObject::Create(std::string name) {
  auto go = CreateDetached(std::move(name));
  GameObject* raw = go.get();
  SceneManager::AttachRoot(std::move(go), SceneManager::GetActiveScene());
  return raw;
}

std::shared_ptr<GameObject> GameObject::CreateDetached(std::string name) {
  return std::make_shared<GameObject>(ConstructKey{}, std::move(name));
}

void GameObject::set_layer(int layer) {
  if (layer < 0 || layer > 31) {
    Debug::LogError("A game object can only be in one layer. The layer needs to be in the range [0...31]");
    return;
  }
  layer_ = layer;
  Transform::NoteChange();
}

bool GameObject::activeInHierarchy() const {
  for (const Transform* t = transform_.get(); t != nullptr; t = t->parent())
    if (!t->gameObject()->active_self_) return false;
  return true;
}

void GameObject::SetActive(bool active) {
  if (active_self_ == active || IsDestroyed()) return;
  // The flag must change before Refresh, which reads it back through activeInHierarchy() to decide
  // which callbacks are due.
  active_self_ = active;
  detail::Lifecycle::Refresh(this);
}

Component* GameObject::AddComponentInstance(std::shared_ptr<Component> component) {
  if (!component) return nullptr;
  if (IsDestroyed()) {
    Debug::LogError("AddComponent: the GameObject '" + name() + "' has been destroyed");
    return nullptr;
  }
  if (dynamic_cast<Transform*>(component.get()) != nullptr) {
    Debug::LogError("AddComponent: '" + name() + "' already has a Transform");
    return nullptr;
  }
  // Release clears game_object_, so the IsDestroyed() test is what refuses a component whose owner
  // link was already cut.
  if (component->game_object_ != nullptr || component->IsDestroyed()) {
    Debug::LogError("AddComponent: the component already belongs to an object");
    return nullptr;
  }
  // Owner and list are set before the refresh: RefreshComponent returns at once without an owner,
  // and Awake may look up its sibling components. In a live object Awake and OnEnable therefore
  // run before this method returns.
  component->game_object_ = this;
  Component* raw = component.get();
  components_.push_back(std::move(component));
  detail::NoteComponentChange();
  detail::Lifecycle::RefreshComponent(raw);
  return raw;
}

Component* GameObject::AddComponent(std::string_view typeName) {
  const ComponentTypeInfo* info = ComponentRegistry::Find(typeName);
  if (info == nullptr || !info->create) {
    Debug::LogError("AddComponent: unknown component type '" + std::string(typeName) + "'");
    return nullptr;
  }
  return AddComponentInstance(info->create());
}

Component* GameObject::GetComponent(std::string_view typeName) const {
  const ComponentTypeInfo* info = ComponentRegistry::Find(typeName);
  for (const auto& c : components_) {
    if (c->IsDestroyed()) continue;
    // typeid on a reference to a polymorphic class gives the object's real type, so the registry
    // test is an exact match; a base class's registered name does not find a derived component
    // there, while the template GetComponent does.
    const Component& component = *c;
    if (info != nullptr && std::type_index(typeid(component)) == info->type) return c.get();
    if (typeName == c->TypeName()) return c.get();
  }
  return nullptr;
}

std::vector<Component*> GameObject::GetComponents() const {
  std::vector<Component*> out;
  for (const auto& c : components_)
    if (!c->IsDestroyed()) out.push_back(c.get());
  return out;
}

namespace {
void CollectSubtree(const GameObject* go, bool includeInactive, std::vector<Component*>& out) {
  if (!includeInactive && !go->activeSelf()) return;
  for (const auto& c : go->component_list())
    if (!c->IsDestroyed()) out.push_back(c.get());
  for (const auto& child : go->transform()->children())
    if (!child->IsDestroyed()) CollectSubtree(child.get(), includeInactive, out);
}

// Tests an object before its children. An inactive object ends the branch, since nothing below it
// can be active in the hierarchy.
GameObject* FindInTree(GameObject* go, std::string_view name) {
  if (!go->activeSelf() || go->IsDestroyed()) return nullptr;
  if (go->name() == name) return go;
  for (const auto& child : go->transform()->children())
    if (GameObject* found = FindInTree(child.get(), name)) return found;
  return nullptr;
}

void CollectTagged(GameObject* go, std::string_view tag, std::vector<GameObject*>& out) {
  if (!go->activeSelf() || go->IsDestroyed()) return;
  if (go->CompareTag(tag)) out.push_back(go);
  for (const auto& child : go->transform()->children()) CollectTagged(child.get(), tag, out);
}
}  // namespace

std::vector<Component*> GameObject::ComponentsInSubtree(bool includeInactive) const {
  std::vector<Component*> out;
  // The object itself is searched even when inactive if it is where the search starts and
  // the caller asked for inactive ones; otherwise an inactive start finds nothing.
  if (!includeInactive && !activeInHierarchy()) return out;
  CollectSubtree(this, includeInactive, out);
  return out;
}

GameObject* GameObject::Find(std::string_view name) {
  if (name.find('/') != std::string_view::npos) {
    std::string_view path = name;
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::size_t slash = path.find('/');
    std::string_view rootName = path.substr(0, slash);
    // For "/Root/Arm/Hand" rootName is "Root" and rest is "Arm/Hand"; for "/Root" there is no
    // second slash and rest is empty.
    std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    for (Scene* scene : SceneManager::AllScenes()) {
      for (const auto& root : scene->roots()) {
        if (root->IsDestroyed() || !root->activeSelf() || root->name() != rootName) continue;
        Transform* t = root->transform()->Find(rest);
        // Several roots may share a name, so a path that fails or ends on an inactive object moves
        // on to the next root.
        if (t != nullptr && t->gameObject()->activeInHierarchy()) return t->gameObject();
      }
    }
    return nullptr;
  }
  for (Scene* scene : SceneManager::AllScenes())
    for (const auto& root : scene->roots())
      if (GameObject* found = FindInTree(root.get(), name)) return found;
  return nullptr;
}

GameObject* GameObject::FindWithTag(std::string_view tag) {
  auto all = FindGameObjectsWithTag(tag);
  return all.empty() ? nullptr : all.front();
}

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(std::string_view tag) {
  std::vector<GameObject*> out;
  for (Scene* scene : SceneManager::AllScenes())
    for (const auto& root : scene->roots()) CollectTagged(root.get(), tag, out);
  return out;
}

// ---- lifecycle ------------------------------------------------------------------------------

namespace detail {
namespace {

// Condition for lifecycle calls. A detached object has no scene, so a tree can be built and
// switched on or off without callbacks.
bool LiveInScene(const GameObject* go) {
  return go->scene() != nullptr && !go->IsDestroyed() && go->activeInHierarchy();
}

void StopRoutines(Component* c) {
  if (auto* b = dynamic_cast<ScriptBehaviour*>(c)) b->StopAllCoroutines();
}

// Pre-order list of the subtree, owning so that callbacks cannot free what is walked.
void CollectObjects(GameObject* go, std::vector<std::shared_ptr<GameObject>>& out) {
  out.push_back(std::static_pointer_cast<GameObject>(go->shared_from_this()));
  for (const auto& child : go->transform()->children())
    if (!child->IsDestroyed()) CollectObjects(child.get(), out);
}

// Returning by value is the point: callbacks may add or erase components while the copy is walked,
// and the copy keeps them alive.
std::vector<std::shared_ptr<Component>> ComponentSnapshot(const GameObject* go) { return go->component_list(); }

}  // namespace

void Lifecycle::CallAwake(Component* c) {
  // Set before the callback so that a refresh started inside Awake, for example by SetActive, does
  // not call Awake again.
  c->awoken_ = true;
  if (auto* b = dynamic_cast<ScriptBehaviour*>(c)) FrameDriver::RegisterBehaviour(b);
  Guarded([c] { c->Awake(); });
}
void Lifecycle::CallOnEnable(Component* c) {
  c->on_ = true;
  Guarded([c] { c->OnEnable(); });
}
void Lifecycle::CallOnDisable(Component* c) {
  c->on_ = false;
  Guarded([c] { c->OnDisable(); });
}
void Lifecycle::CallOnDestroy(Component* c) {
  Guarded([c] { c->OnDestroy(); });
}

// Brings one component in line with its object. In a live object a disabled component still gets
// Awake but not OnEnable; switching only the component off later gives OnDisable and leaves its
// routines alone, while losing the live state also stops them.
void Lifecycle::RefreshComponent(Component* c) {
  GameObject* go = c->game_object_;
  if (go == nullptr || c->IsDestroyed()) return;
  if (LiveInScene(go)) {
    if (!c->awoken_) CallAwake(c);
    // Awake may have changed anything; look again.
    if (c->IsDestroyed() || c->game_object_ != go) return;
    // Asked again because Awake may have switched the object or the component off.
    bool want = LiveInScene(go) && c->WantsEnabled();
    if (want && !c->on_) CallOnEnable(c);
    else if (!want && c->on_) CallOnDisable(c);
  } else if (c->on_) {
    CallOnDisable(c);
    StopRoutines(c);
  }
}

void Lifecycle::Refresh(GameObject* go) {
  if (go->IsDestroyed()) return;
  auto keep = std::static_pointer_cast<GameObject>(go->shared_from_this());
  for (const auto& c : ComponentSnapshot(go)) {
    if (c->IsDestroyed() || c->game_object_ != go) continue;
    RefreshComponent(c.get());
    // Deactivation stops routines even of disabled behaviours.
    if (!LiveInScene(go)) StopRoutines(c.get());
  }
  // Copied because callbacks may move or destroy children; the parent test then skips a child that
  // now hangs elsewhere.
  std::vector<std::shared_ptr<GameObject>> children = go->transform()->children();
  for (const auto& child : children)
    if (!child->IsDestroyed() && child->transform()->parent() == go->transform()) Refresh(child.get());
}

// Only writes the pointer through the subtree and makes no callbacks; LiveInScene reads it at the
// next Refresh.
void Lifecycle::SetScene(GameObject* go, Scene* scene) {
  go->scene_ = scene;
  for (const auto& child : go->transform()->children()) SetScene(child.get(), scene);
}

void Lifecycle::DestroyComponent(Component* c) {
  if (c->IsDestroyed()) return;
  GameObject* go = c->game_object_;
  if (dynamic_cast<Transform*>(c) != nullptr) {
    if (go != nullptr && !go->IsDestroyed()) {
      Debug::LogError("Destroying the Transform component is not allowed: destroy the GameObject '" + go->name() +
                      "' instead");
      return;
    }
  }
  auto keep = c->shared_from_this();
  if (c->on_) CallOnDisable(c);
  StopRoutines(c);
  if (c->awoken_) CallOnDestroy(c);
  if (c->IsDestroyed()) return;
  // Marked after the callbacks, so lookups such as GetComponent still find the component during
  // its own OnDestroy.
  ObjectLifetime::Mark(c);
  if (auto* b = dynamic_cast<ScriptBehaviour*>(c)) FrameDriver::UnregisterBehaviour(b);
  if (go != nullptr) {
    auto& list = go->components_;
    auto it = std::find_if(list.begin(), list.end(), [c](const auto& p) { return p.get() == c; });
    if (it != list.end()) {
      ObjectLifetime::KeepUntilEndOfFrame(*it);
      list.erase(it);
      NoteComponentChange();
    }
  }
}

// Works in passes over the whole tree: for a parent and child, both get OnDisable before either
// gets OnDestroy, and the components are marked only once those OnDestroy calls are done.
void Lifecycle::DestroyGameObject(GameObject* go) {
  if (go->IsDestroyed()) return;
  std::vector<std::shared_ptr<GameObject>> objects;
  // Must come before the marking, since the walk skips destroyed children.
  CollectObjects(go, objects);
  // Mark first so that callbacks see the tree as going away and cannot destroy it twice.
  for (const auto& o : objects) ObjectLifetime::Mark(o.get());
  for (const auto& o : objects) {
    for (const auto& c : ComponentSnapshot(o.get())) {
      if (c->on_) CallOnDisable(c.get());
      StopRoutines(c.get());
    }
  }
  for (const auto& o : objects)
    for (const auto& c : ComponentSnapshot(o.get()))
      if (c->awoken_ && !c->IsDestroyed()) CallOnDestroy(c.get());
  for (const auto& o : objects) {
    for (const auto& c : ComponentSnapshot(o.get())) {
      // Routines started by OnDisable/OnDestroy die here too.
      StopRoutines(c.get());
      ObjectLifetime::Mark(c.get());
      if (auto* b = dynamic_cast<ScriptBehaviour*>(c.get())) FrameDriver::UnregisterBehaviour(b);
    }
  }
  // Take the root out of its parent or scene; the memory lives until the end of the frame.
  Transform* parent = go->transform()->parent_;
  // A child is owned by its parent and a root by its scene; a detached object has neither, so
  // nothing is erased for it.
  if (parent != nullptr) {
    auto& siblings = parent->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [go](const auto& p) { return p.get() == go; });
    if (it != siblings.end()) siblings.erase(it);
  } else if (Scene* scene = go->scene_) {
    auto& roots = scene->roots_;
    auto it = std::find_if(roots.begin(), roots.end(), [go](const auto& p) { return p.get() == go; });
    if (it != roots.end()) roots.erase(it);
  }
  go->transform()->parent_ = nullptr;
  Transform::NoteChange();
  for (const auto& o : objects) o->scene_ = nullptr;
  // Keeping the root is enough: it owns its children through children_, and they own theirs.
  ObjectLifetime::KeepUntilEndOfFrame(objects.front());
}

void Lifecycle::Release(Object* obj) {
  if (auto* go = dynamic_cast<GameObject*>(obj)) {
    // Children were destroyed with the parent; cut their links so that a component held
    // elsewhere never reads a freed object.
    for (const auto& child : go->transform()->children_) {
      child->transform()->parent_ = nullptr;
      Transform::NoteChange();
      Release(child.get());
    }
    // Cleared after the loop because this may free the children it visits.
    go->transform()->children_.clear();
    // A component held elsewhere outlives the list, so its owner pointer is cleared before the
    // list lets go of it.
    for (const auto& c : go->components_) c->game_object_ = nullptr;
    go->components_.clear();
    NoteComponentChange();
  } else if (auto* c = dynamic_cast<Component*>(obj)) {
    c->game_object_ = nullptr;
  }
}

}  // namespace detail
}  // namespace engine
