#pragma once
// Camera impulses: a source on an object emits an impulse (a velocity and the source's shape);
// every enabled listener (a component on a camera's object) is moved by the sum of the live
// impulses' signals. An impulse's signal is its velocity × gain × envelope(t) × cos(2π f t):
// the envelope rises over the attack, holds over the sustain and falls to zero over the decay,
// so the offset decays and is exactly zero once the impulse has run its course.
//
// The clock of the impulses runs on the scaled frame time, in the tween stage (after LateUpdate
// and the tweens). There each listener's object is moved by its offset in world space; at the
// end of the frame (after the routines waiting for it) it is put back where it was, unless
// something else moved it meanwhile. So behaviours, the follow and the tweens always see and
// write the rest pose, and the render stage and screenshots see the shaken one.

#include <cstdint>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/math.h"

namespace engine {

// The shape of an impulse. Times are seconds; values that are negative or not finite count as 0.
struct ImpulseShape {
  float amplitudeGain = 1.0f;
  float frequency = 6.0f;  // swings per second; 0 gives a push without swing
  float attackTime = 0.0f;
  float sustainTime = 0.1f;
  float decayTime = 0.5f;

  float Duration() const;
  // Envelope × swing at t seconds after the start (0 from Duration() on).
  float Signal(float t) const;
};

class ImpulseSource : public Behaviour {
public:
  ImpulseSource() { set_name("ImpulseSource"); }
  const char* TypeName() const override { return "ImpulseSource"; }

  ImpulseShape shape;
  // The velocity of GenerateImpulse() and the direction scaled by GenerateImpulse(force).
  Vector3 defaultVelocity{0.0f, -1.0f, 0.0f};

  // Emits one impulse at the object's position. A velocity that is not finite is refused with
  // an error line; a disabled source or one on an inactive object emits nothing.
  void GenerateImpulse();
  void GenerateImpulse(float force);
  void GenerateImpulse(const Vector3& velocity);
  void GenerateImpulseAt(const Vector3& position, const Vector3& velocity);

  // Impulses this source has emitted.
  int generatedCount() const { return generated_; }

private:
  int generated_ = 0;
};

class ImpulseListener : public Behaviour {
public:
  ImpulseListener();
  ~ImpulseListener() override;
  const char* TypeName() const override { return "ImpulseListener"; }

  // Scales every impulse for this listener.
  float gain = 1.0f;

  // The world offset of the current frame (zero when no impulse is live).
  const Vector3& offset() const { return offset_; }

  // Engine internal: the tween-stage and end-of-frame steps.
  void ApplyOffset(const Vector3& offset);
  void RestorePose();

protected:
  void OnEnable() override;
  void OnDisable() override;

private:
  Vector3 offset_{0.0f};
  bool applied_ = false;
  Vector3 restLocal_{0.0f};
  Vector3 shakenLocal_{0.0f};
};

// The live impulses and the steps that drive the listeners.
class ImpulseManager {
public:
  static void Emit(const Vector3& position, const Vector3& velocity, const ImpulseShape& shape);
  // Impulses not yet run out.
  static int ActiveCount();
  // The summed signal now (before a listener's gain).
  static Vector3 CurrentOffset();
  // Advances the impulses by dt and moves every enabled listener (the tween-stage step).
  static void Step(float dt);
  // Puts every moved listener back (the end-of-frame step).
  static void RestoreAll();
  static void Reset();

  static void Register(ImpulseListener* listener);
  static void Unregister(ImpulseListener* listener);
};

// The ImpulseSource and ImpulseListener components.
void RegisterImpulseComponents();

}  // namespace engine
