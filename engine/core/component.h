#pragma once
// Components live on scene objects. A component gets its lifecycle messages only while its
// scene object belongs to a loaded scene:
// - Awake once, when it is added to an object that is active in the hierarchy, or when its
//   object first becomes active (fields read from a node tree are set before Awake);
// - OnEnable / OnDisable whenever it starts / stops counting as enabled (object active in the
//   hierarchy and, for behaviours, the enabled flag);
// - OnDestroy when it (or its object) is destroyed, if it was awoken (after OnDisable).
// An exception escaping a message is written to the engine log and the engine goes on.

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"

namespace engine {

class GameObject;
class Transform;
namespace detail {
struct Lifecycle;
}

class Component : public Object {
public:
  ~Component() override = default;

  // The scene object carrying this component (null once the component was removed).
  GameObject* gameObject() const { return game_object_; }
  Transform* transform() const;
  const std::string& tag() const;
  bool CompareTag(std::string_view tag) const;

  // The scene object's other components (see GameObject).
  template <class T> T* GetComponent() const;
  template <class T> std::vector<T*> GetComponents() const;
  template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T> T* GetComponentInParent() const;

  // True once Awake ran.
  bool awoken() const { return awoken_; }
  // Whether the component currently counts as enabled (OnEnable ran, OnDisable not yet).
  bool isActiveAndEnabled() const { return on_; }

  const char* TypeName() const override { return "Component"; }

protected:
  Component() = default;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  // Whether the component wants to count as enabled when its object is active (behaviours:
  // their enabled flag).
  virtual bool WantsEnabled() const { return true; }
  // Re-evaluates OnEnable/OnDisable after a change of WantsEnabled().
  void RefreshEnabledState();

private:
  friend class GameObject;
  friend struct detail::Lifecycle;
  GameObject* game_object_ = nullptr;
  bool awoken_ = false;
  bool on_ = false;
};

}  // namespace engine
