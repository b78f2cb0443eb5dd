#pragma once
// `Behaviour`: a component with an enabled flag. `ScriptBehaviour`: the base of game
// behaviours, with the per-frame messages, the application messages and frame-stepped
// routines. See docs/engine.md for the order of one frame.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/routine.h"

namespace engine {

class Collider;
struct ControllerColliderHit;
namespace detail {
struct PhysicsMessages;
}

class Behaviour : public Component {
public:
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled);
  const char* TypeName() const override { return "Behaviour"; }

protected:
  bool WantsEnabled() const override { return enabled_; }

private:
  bool enabled_ = true;
};

// A clip event reaching the behaviours on an animator's object (engine/animation): the function
// name authored on the event and its parameters.
struct AnimationEvent {
  std::string functionName;
  float floatParameter = 0.0f;
  int intParameter = 0;
  std::string stringParameter;
  Handle<Object> objectReferenceParameter;
  // Seconds into the clip.
  float time = 0.0f;
};

class ScriptBehaviour : public Behaviour {
public:
  ~ScriptBehaviour() override;
  const char* TypeName() const override { return "ScriptBehaviour"; }

  // Starts a routine on this behaviour: it runs at once up to its first wait. Refused (error
  // line, null handle) when the behaviour's object is not active or the behaviour is destroyed.
  // Routines die when the behaviour is destroyed or its object is deactivated.
  RoutineHandle StartCoroutine(Routine routine);
  void StopCoroutine(const RoutineHandle& handle);
  void StopAllCoroutines();
  std::size_t RunningRoutineCount() const;

  // True once Start ran.
  bool started() const { return started_; }

  // A clip event of the animator on this behaviour's object (sent to each enabled behaviour of
  // that object in component order). Answer true when the behaviour handles
  // event.functionName; an event no behaviour handles gives a warning line.
  virtual bool OnAnimationEvent(const AnimationEvent& event) { return false; }

  // Engine internal: the routines this behaviour runs.
  std::vector<std::shared_ptr<detail::RoutineState>>& routines_for_engine() { return routines_; }

protected:
  ScriptBehaviour() = default;

  // Before the first Update of the behaviour (and before its first FixedUpdate), once, when it
  // is enabled on an active object. A behaviour added during Update gets Start next frame.
  virtual void Start() {}
  virtual void Update() {}
  virtual void FixedUpdate() {}
  virtual void LateUpdate() {}
  virtual void OnApplicationFocus(bool hasFocus) {}
  virtual void OnApplicationPause(bool paused) {}
  virtual void OnApplicationQuit() {}

  // Physics messages (engine/physics, in the fixed step's trigger stage): `other` is the collider
  // on the far side of a pair with a trigger on at least one side. Stay comes at every fixed step
  // while the pair overlaps; Exit also when either side is disabled, deactivated or destroyed
  // (then `other` may read IsDestroyed()).
  virtual void OnTriggerEnter(Collider* other) {}
  virtual void OnTriggerStay(Collider* other) {}
  virtual void OnTriggerExit(Collider* other) {}
  // A character controller on this object hit a collider during Move / SimpleMove.
  virtual void OnControllerColliderHit(const ControllerColliderHit& hit) {}

  // Which of the frequent messages this behaviour has (all by default): engine-side behaviours
  // that only want some clear the others in their constructor. The per-frame ones are read once,
  // at registration; kTriggerStay whenever the trigger stage takes the object's behaviours again
  // (a Stay that no behaviour of either object has is not delivered).
  enum Message : std::uint8_t { kUpdate = 1, kFixedUpdate = 2, kLateUpdate = 4, kTriggerStay = 8 };
  std::uint8_t messages_ = kUpdate | kFixedUpdate | kLateUpdate | kTriggerStay;

private:
  friend struct detail::Lifecycle;
  friend class FrameDriver;
  friend struct detail::PhysicsMessages;
  bool started_ = false;
  bool registered_ = false;
  std::vector<std::shared_ptr<detail::RoutineState>> routines_;
};

}  // namespace engine
