/*
 * Builds small physics scenes and turns their messages into text that tests can compare. Box and
 * Sphere go through Make and then shape the collider with its setters. Listeners all append to the
 * one testsupport::Journal(), so messages of different objects stand there in the order they were
 * delivered. FixedSteps takes its frame length from Time, so a test that needs a certain step sets
 * it first.
 */
#pragma once
// Scene helpers of the physics tests: objects with one collider, and a behaviour that writes
// the physics messages it gets into the shared journal.

#include <string>
#include <vector>

#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/colliders.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "tests/support/engine_world.h"

namespace physicstest {

using namespace engine;

// Position and layer are set before the component is added, so a collider is created on an object
// already in its place.
template <class C>
C* Make(const std::string& name, const Vector3& position, int layer = 0) {
  GameObject* go = GameObject::Create(name);
  go->transform()->set_position(position);
  go->set_layer(layer);
  return go->AddComponent<C>();
}

inline BoxCollider* Box(const std::string& name, const Vector3& position, const Vector3& size = Vector3(1.0f),
                        bool trigger = false, int layer = 0) {
  auto* c = Make<BoxCollider>(name, position, layer);
  c->set_size(size);
  c->set_isTrigger(trigger);
  return c;
}

inline SphereCollider* Sphere(const std::string& name, const Vector3& position, float radius = 0.5f,
                              bool trigger = false, int layer = 0) {
  auto* c = Make<SphereCollider>(name, position, layer);
  c->set_radius(radius);
  c->set_isTrigger(trigger);
  return c;
}

// "<object>.<Message>(<other object>)" for every physics message.
class Listener : public ScriptBehaviour {
protected:
  // A null collider, or one without an object, is written as "?", for example "Hero.Hit(?)".
  void Note(const char* what, const Collider* other) {
    testsupport::Journal().push_back(gameObject()->name() + "." + what + "(" +
                                     (other && other->gameObject() ? other->gameObject()->name() : "?") + ")");
  }
  void OnTriggerEnter(Collider* other) override { Note("Enter", other); }
  void OnTriggerStay(Collider* other) override { Note("Stay", other); }
  void OnTriggerExit(Collider* other) override { Note("Exit", other); }
  void OnControllerColliderHit(const ControllerColliderHit& hit) override { Note("Hit", hit.collider); }
};

// Runs frames of one fixed step each.
inline void FixedSteps(int count) {
  // With a fixed step of 0.02, FixedSteps(25) advances half a second.
  for (int i = 0; i < count; ++i) FrameDriver::Step(Time::fixedDeltaTime());
}

}  // namespace physicstest
