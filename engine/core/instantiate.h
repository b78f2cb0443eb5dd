#pragma once
// Instantiate: a deep copy of a scene object tree with all its components. The copy's root is
// named after the original with the suffix "(Clone)". Component fields that point into the
// original tree point to the copy's counterparts; references to anything else (assets, other
// objects) are shared. Components are copied through their registered fields
// (component_registry.h); a component of an unregistered type is left out with the warning line
// "Instantiate: component type '<type>' is not registered: not copied". Lifecycle messages of the
// copy (Awake, OnEnable) run once the copy is complete and placed.

#include <memory>
#include <type_traits>

#include "engine/core/game_object.h"
#include "engine/core/math.h"

namespace engine {

// Without a parent the copy is a root of the active scene with the original's world position
// and rotation; with one it becomes its last child keeping the original's local values (or its
// world values with worldPositionStays). Null original: error line and null.
GameObject* Instantiate(const GameObject* original, Transform* parent = nullptr, bool worldPositionStays = false);
GameObject* Instantiate(const GameObject* original, const Vector3& position, const Quaternion& rotation,
                        Transform* parent = nullptr);
// Copies the component's object and returns the copy's counterpart of the component.
template <class T>
  requires std::is_base_of_v<Component, T>
T* Instantiate(const T* original, Transform* parent = nullptr, bool worldPositionStays = false);

// The copy as a detached tree (no scene, no lifecycle), e.g. for templates.
std::shared_ptr<GameObject> CloneDetached(const GameObject& original);
// Engine internal: the copy plus the counterpart of one of the original's components.
std::shared_ptr<GameObject> CloneDetached(const GameObject& original, const Component* find, Component** found);
GameObject* PlaceClone(std::shared_ptr<GameObject> clone, const GameObject& original, Transform* parent,
                       bool worldPositionStays);

template <class T>
  requires std::is_base_of_v<Component, T>
T* Instantiate(const T* original, Transform* parent, bool worldPositionStays) {
  if (original == nullptr || original->gameObject() == nullptr) return nullptr;
  Component* found = nullptr;
  auto clone = CloneDetached(*original->gameObject(), original, &found);
  if (!PlaceClone(std::move(clone), *original->gameObject(), parent, worldPositionStays)) return nullptr;
  return dynamic_cast<T*>(found);
}

}  // namespace engine
