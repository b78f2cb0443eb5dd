#pragma once
// Scene objects: a name, a tag, a layer, an active flag, a Transform and an ordered list of
// components. An object belongs to a scene (root objects are owned by the scene, children by
// their parent) or to nobody's scene: a detached object (templates, trees being built) is owned
// by whoever holds its shared_ptr and gets no lifecycle messages until it is placed in a scene.

#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/transform.h"

namespace engine {

class Scene;

class GameObject final : public Object {
public:
  // A new root object of the active scene; Awake/OnEnable of what is added later run at once.
  static GameObject* Create(std::string name = "New Game Object");
  // A new object outside every scene, owned by the result.
  static std::shared_ptr<GameObject> CreateDetached(std::string name = "New Game Object");

  const char* TypeName() const override { return "GameObject"; }

  Transform* transform() const { return transform_.get(); }
  // The scene the object belongs to; null for detached objects.
  Scene* scene() const { return scene_; }

  const std::string& tag() const { return tag_; }
  void set_tag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  // 0 to 31; other values are refused with an error line.
  int layer() const { return layer_; }
  void set_layer(int layer);

  bool activeSelf() const { return active_self_; }
  // Active itself and every ancestor active.
  bool activeInHierarchy() const;
  void SetActive(bool active);

  // Components. AddComponent on a destroyed object, or of a second Transform, is refused
  // with an error line and gives null.
  template <class T> T* AddComponent() { return static_cast<T*>(AddComponentInstance(std::make_shared<T>())); }
  Component* AddComponentInstance(std::shared_ptr<Component> component);
  // By registered type name (ComponentRegistry); unknown names give an error line and null.
  Component* AddComponent(std::string_view typeName);
  template <class T> T* GetComponent() const;
  template <class T> std::vector<T*> GetComponents() const;
  // By type name: the first component whose TypeName() is typeName.
  Component* GetComponent(std::string_view typeName) const;
  std::vector<Component*> GetComponents() const;
  // This object first, then the descendants depth-first in child order. Inactive objects are
  // searched only with includeInactive.
  template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  // This object, then its ancestors.
  template <class T> T* GetComponentInParent() const;

  // The first active object of the loaded scenes with this name (scenes in load order, objects
  // depth-first). A name containing "/" is a path from a root object (a leading "/" is allowed).
  static GameObject* Find(std::string_view name);
  static GameObject* FindWithTag(std::string_view tag);
  static std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag);

  // Engine internals.
  const std::vector<std::shared_ptr<Component>>& component_list() const { return components_; }
  // Components of this object and, depth-first, of its descendants.
  std::vector<Component*> ComponentsInSubtree(bool includeInactive) const;

private:
  struct ConstructKey {
    explicit ConstructKey() = default;
  };

public:
  GameObject(ConstructKey, std::string name);  // use Create / CreateDetached

private:
  friend class Transform;
  friend class SceneManager;
  friend class Scene;
  friend struct detail::Lifecycle;

  std::shared_ptr<Transform> transform_;
  std::vector<std::shared_ptr<Component>> components_;  // the Transform first
  Scene* scene_ = nullptr;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool active_self_ = true;
};

template <class T>
T* GameObject::GetComponent() const {
  for (const auto& c : components_)
    if (auto* t = dynamic_cast<T*>(c.get()); t != nullptr && !c->IsDestroyed()) return t;
  return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponents() const {
  std::vector<T*> out;
  for (const auto& c : components_)
    if (auto* t = dynamic_cast<T*>(c.get()); t != nullptr && !c->IsDestroyed()) out.push_back(t);
  return out;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
  for (Component* c : ComponentsInSubtree(includeInactive))
    if (auto* t = dynamic_cast<T*>(c)) return t;
  return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
  std::vector<T*> out;
  for (Component* c : ComponentsInSubtree(includeInactive))
    if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
  return out;
}

template <class T>
T* GameObject::GetComponentInParent() const {
  for (const Transform* t = transform(); t != nullptr; t = t->parent())
    if (T* found = t->gameObject()->GetComponent<T>()) return found;
  return nullptr;
}

template <class T> T* Component::GetComponent() const {
  return game_object_ ? game_object_->GetComponent<T>() : nullptr;
}
template <class T> std::vector<T*> Component::GetComponents() const {
  return game_object_ ? game_object_->GetComponents<T>() : std::vector<T*>{};
}
template <class T> T* Component::GetComponentInChildren(bool includeInactive) const {
  return game_object_ ? game_object_->GetComponentInChildren<T>(includeInactive) : nullptr;
}
template <class T> T* Component::GetComponentInParent() const {
  return game_object_ ? game_object_->GetComponentInParent<T>() : nullptr;
}

}  // namespace engine
