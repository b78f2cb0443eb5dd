/*
 * Turns emitted impulses into a per-frame shift of the listeners' objects, with one process-wide
 * state holding the live impulses and the registered listeners. A source checks its input and
 * hands velocity and shape to Emit, which stores a copy with its clock at zero. Step ages those
 * copies, drops the finished ones, sums the rest and lets each enabled listener shift its object.
 * RestoreAll has to run between two Steps, because ApplyOffset takes the local position it finds
 * as the rest pose.
 */
#include "engine/impulse/impulse.h"

#include <algorithm>
#include <cmath>

#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"

namespace engine {

namespace {

constexpr float kTwoPi = 6.283185307179586f;

// NaN and infinity fail isfinite and become 0 like negative values, so a bad time or frequency
// cannot spread into a position.
float NonNegative(float v) { return std::isfinite(v) && v > 0.0f ? v : 0.0f; }

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

struct LiveImpulse {
  Vector3 velocity;
  ImpulseShape shape;
  float time = 0.0f;
};

struct State {
  std::vector<LiveImpulse> impulses;
  std::vector<ImpulseListener*> listeners;
  // Handles rather than pointers, as a listener may go away between Step and RestoreAll, which
  // checks each one for null.
  std::vector<Handle<ImpulseListener>> moved;  // listeners moved this frame, put back at its end
};

State& S() {
  static State s;
  return s;
}

}  // namespace

float ImpulseShape::Duration() const { return NonNegative(attackTime) + NonNegative(sustainTime) + NonNegative(decayTime); }

// With the default shape at t = 0.35, u = (0.35 - 0 - 0.1) / 0.5 = 0.5, so the envelope is 0.25;
// the swing is cos(2π × 2.1), about 0.81, and the signal about 0.20.
float ImpulseShape::Signal(float t) const {
  if (!std::isfinite(t) || t < 0.0f || t >= Duration()) return 0.0f;
  const float attack = NonNegative(attackTime);
  const float sustain = NonNegative(sustainTime);
  const float decay = NonNegative(decayTime);
  float envelope = 1.0f;
  // As t is not negative here, t < attack implies attack > 0 and the division is defined.
  if (t < attack) {
    envelope = t / attack;
  } else if (t >= attack + sustain) {
    const float u = (t - attack - sustain) / decay;  // decay > 0 here, as t < Duration()
    envelope = (1.0f - u) * (1.0f - u);
  }
  const float gain = std::isfinite(amplitudeGain) ? amplitudeGain : 0.0f;
  return gain * envelope * std::cos(kTwoPi * NonNegative(frequency) * t);
}

void ImpulseSource::GenerateImpulse() { GenerateImpulse(defaultVelocity); }

void ImpulseSource::GenerateImpulse(float force) { GenerateImpulse(defaultVelocity * force); }

void ImpulseSource::GenerateImpulse(const Vector3& velocity) {
  GameObject* go = gameObject();
  GenerateImpulseAt(go != nullptr ? go->transform()->position() : vec3::zero, velocity);
}

void ImpulseSource::GenerateImpulseAt(const Vector3& position, const Vector3& velocity) {
  // The position has no effect on the offset, yet one that is not finite still refuses the
  // impulse.
  if (!Finite(velocity) || !Finite(position)) {
    Debug::LogError("ImpulseSource.GenerateImpulse: a velocity or position that is not finite: ignored");
    return;
  }
  if (IsDestroyed() || !isActiveAndEnabled()) return;
  ++generated_;
  ImpulseManager::Emit(position, velocity, shape);
}

ImpulseListener::ImpulseListener() { set_name("ImpulseListener"); }

// The manager's list holds raw pointers, so a listener must leave it before its memory goes.
ImpulseListener::~ImpulseListener() { ImpulseManager::Unregister(this); }

void ImpulseListener::ApplyOffset(const Vector3& offset) {
  GameObject* go = gameObject();
  if (go == nullptr) return;
  Transform* t = go->transform();
  offset_ = offset;
  // The zero offset is recorded for offset(), but the object is not written, so there is nothing
  // to restore.
  if (offset == vec3::zero) return;
  restLocal_ = t->localPosition();
  t->set_position(t->position() + offset);
  // Read back rather than computed: the parent's transform turns the world offset into a local
  // one, and RestorePose compares for exact equality.
  shakenLocal_ = t->localPosition();
  applied_ = true;
}

void ImpulseListener::RestorePose() {
  if (!applied_) return;
  // Cleared first, so a listener already restored by OnDisable is left alone when RestoreAll
  // reaches it later in the frame.
  applied_ = false;
  GameObject* go = gameObject();
  if (go == nullptr) return;
  Transform* t = go->transform();
  // Whoever moved the object after the offset was applied keeps their pose.
  if (t->localPosition() == shakenLocal_) t->set_localPosition(restLocal_);
}

void ImpulseListener::OnEnable() { ImpulseManager::Register(this); }

void ImpulseListener::OnDisable() {
  ImpulseManager::Unregister(this);
  RestorePose();
  offset_ = vec3::zero;
}

void ImpulseManager::Emit(const Vector3& position, const Vector3& velocity, const ImpulseShape& shape) {
  (void)position;  // every listener hears every impulse, wherever it starts
  if (shape.Duration() <= 0.0f) return;
  // The shape is copied, so editing the source afterwards does not alter impulses already running.
  S().impulses.push_back({velocity, shape, 0.0f});
}

int ImpulseManager::ActiveCount() { return static_cast<int>(S().impulses.size()); }

Vector3 ImpulseManager::CurrentOffset() {
  Vector3 sum(0.0f);
  for (const LiveImpulse& i : S().impulses) sum += i.velocity * i.shape.Signal(i.time);
  return sum;
}

void ImpulseManager::Step(float dt) {
  State& s = S();
  // A dt of zero stops the clock but not the shift: listeners are still moved by the offset of the
  // unchanged time.
  if (std::isfinite(dt) && dt > 0.0f)
    for (LiveImpulse& i : s.impulses) i.time += dt;
  // Signal is already 0 at Duration(), so dropping an impulse here causes no jump.
  std::erase_if(s.impulses, [](const LiveImpulse& i) { return i.time >= i.shape.Duration(); });
  const Vector3 offset = CurrentOffset();
  s.moved.clear();
  for (ImpulseListener* l : s.listeners) {
    if (l->IsDestroyed() || !l->isActiveAndEnabled()) continue;
    const float gain = std::isfinite(l->gain) ? l->gain : 0.0f;
    l->ApplyOffset(offset * gain);
    s.moved.push_back(Handle<ImpulseListener>::From(l));
  }
}

void ImpulseManager::RestoreAll() {
  State& s = S();
  for (const Handle<ImpulseListener>& h : s.moved)
    if (ImpulseListener* l = h.get()) l->RestorePose();
  s.moved.clear();
}

// Drops the lists without restoring any pose; a listener is moved again only after Register is
// called for it anew.
void ImpulseManager::Reset() {
  State& s = S();
  s.impulses.clear();
  s.listeners.clear();
  s.moved.clear();
}

void ImpulseManager::Register(ImpulseListener* listener) {
  auto& list = S().listeners;
  // A listener listed twice would be shifted twice per Step, and its second ApplyOffset would save
  // the shaken position as the rest pose.
  if (std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(listener);
}

void ImpulseManager::Unregister(ImpulseListener* listener) { std::erase(S().listeners, listener); }

namespace {

// Binds one float of the nested shape as a field of the source itself; the member is a template
// argument, so the lambdas for reading, writing and copying need no capture.
template <float ImpulseShape::*Member>
void ShapeField(ComponentRegistry::Builder<ImpulseSource>& b, const char* name) {
  b.Custom(
      name,
      [](ImpulseSource& s, const Json& j, ReferenceReader&) {
        // A value of another JSON type is reported as a failure and leaves the member as it was.
        if (!j.is_number()) return false;
        s.shape.*Member = j.get<float>();
        return true;
      },
      [](const ImpulseSource& s, ReferenceWriter&) { return Json(s.shape.*Member); },
      [](const ImpulseSource& from, ImpulseSource& to, ReferenceMapper&) { to.shape.*Member = from.shape.*Member; });
}

}  // namespace

void RegisterImpulseComponents() {
  auto source = ComponentRegistry::Register<ImpulseSource>("ImpulseSource");
  source.Field("defaultVelocity", &ImpulseSource::defaultVelocity);
  ShapeField<&ImpulseShape::amplitudeGain>(source, "amplitudeGain");
  ShapeField<&ImpulseShape::frequency>(source, "frequency");
  ShapeField<&ImpulseShape::attackTime>(source, "attackTime");
  ShapeField<&ImpulseShape::sustainTime>(source, "sustainTime");
  ShapeField<&ImpulseShape::decayTime>(source, "decayTime");
  ComponentRegistry::Register<ImpulseListener>("ImpulseListener").Field("gain", &ImpulseListener::gain);
}

}  // namespace engine
