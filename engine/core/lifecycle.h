#pragma once
// Engine-internal: delivery of lifecycle messages and destruction of scene objects. Not for
// use outside engine/core.

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/script_error.h"

namespace engine {

class Component;
class GameObject;
class Scene;

namespace detail {

// Runs fn; an exception escaping it goes to the engine log and is swallowed.
template <class F>
void Guarded(F&& fn) {
  try {
    std::forward<F>(fn)();
  } catch (const std::exception& e) {
    Debug::LogException(e.what(), StackTraceOf(e));
  } catch (...) {
    Debug::LogException("unknown exception");
  }
}

struct Lifecycle {
  // Brings every component of the subtree in line with its object's state: Awake on first
  // activity in a scene, OnEnable/OnDisable on changes; routines stop on deactivation.
  static void Refresh(GameObject* go);
  static void RefreshComponent(Component* c);
  static void DestroyGameObject(GameObject* go);
  static void DestroyComponent(Component* c);
  // Sets the scene of a subtree (no messages).
  static void SetScene(GameObject* go, Scene* scene);
  // Called when memory of a destroyed object is released: cuts back-pointers.
  static void Release(Object* obj);

  static void CallAwake(Component* c);
  static void CallOnEnable(Component* c);
  static void CallOnDisable(Component* c);
  static void CallOnDestroy(Component* c);
};

}  // namespace detail
}  // namespace engine
