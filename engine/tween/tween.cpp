/*
 * Moves values from a start to an end over time. The factories put each new tween into one shared
 * running list, and Step advances those outside a sequence, then removes the finished ones.
 * Advance handles the delay and the ending, Goto turns time into a cycle and a fraction,
 * EvaluateEase bends the fraction, and Apply writes the value. Begin runs once, in the first Goto,
 * to take the start value. A Sequence replaces Goto to drive its members along its own time line,
 * so delays and loops of a member must be set before it is added.
 */
#include "engine/tween/tween.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/core/transform.h"
#include "engine/render/material.h"

namespace engine {

using namespace math;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The list shares ownership, so a tween runs on even when the caller drops the returned pointer.
std::vector<TweenPtr>& Running() {
  static std::vector<TweenPtr> running;
  return running;
}

float In(int power, float t) { return std::pow(t, static_cast<float>(power)); }
float Out(int power, float t) { return 1.0f - std::pow(1.0f - t, static_cast<float>(power)); }
// The factor 2^(power-1) makes the halves meet at 0.5: for power 3 and t near 0.5, the first gives
// 4 * 0.125 = 0.5 and the second 1 - 1 * 0.5.
float InOut(int power, float t) {
  return t < 0.5f ? std::pow(2.0f, static_cast<float>(power - 1)) * std::pow(t, static_cast<float>(power))
                  : 1.0f - std::pow(-2.0f * t + 2.0f, static_cast<float>(power)) * 0.5f;
}

// Tweens of one engine object: the handle ends the tween once the object is gone.
template <class Target>
class TargetTween : public Tween {
protected:
  TargetTween(Target* target, float duration) : Tween(duration), target_(Handle<Target>::From(target)) {}
  const Object* target() const override { return target_.get(); }
  Handle<Target> target_;
};

// What to_ holds depends on the kind: an end position, a scale, Euler angles in both rotations, or
// the strength per axis in a shake. Likewise count is the number of hops in a jump and the swings
// per second in a shake.
class TransformTween : public TargetTween<Transform> {
public:
  enum class Kind { Move, LocalMove, Jump, Scale, Rotate, LocalRotate, Shake };
  TransformTween(Transform* t, Kind kind, const Vector3& to, float duration) : TargetTween(t, duration), kind_(kind), to_(to) {}
  RotateMode mode = RotateMode::Fast;
  float power = 0;
  int count = 1;
  float randomness = 90.0f;
  bool snapping = false;
  bool fadeOut = true;

protected:
  bool Begin() override {
    Transform* t = target_.get();
    if (t == nullptr) return false;
    switch (kind_) {
      case Kind::Move: case Kind::Jump: from_ = t->position(); break;
      case Kind::LocalMove: case Kind::Shake: from_ = t->localPosition(); break;
      case Kind::Scale: from_ = t->localScale(); break;
      // Both forms of the start are kept, as Apply needs the quaternion for Fast and the angles
      // for Beyond360.
      case Kind::Rotate: fromRot_ = t->rotation(); from_ = t->eulerAngles(); break;
      case Kind::LocalRotate: fromRot_ = t->localRotation(); from_ = t->localEulerAngles(); break;
    }
    return true;
  }
  bool Apply(float p) override {
    Transform* t = target_.get();
    if (t == nullptr) return false;
    switch (kind_) {
      // The lerp must be unclamped because the Back eases give p below 0 or above 1; clamping
      // would cut off their overshoot.
      case Kind::Move: t->set_position(LerpUnclamped(from_, to_, p)); break;
      case Kind::LocalMove: t->set_localPosition(LerpUnclamped(from_, to_, p)); break;
      case Kind::Scale: t->set_localScale(LerpUnclamped(from_, to_, p)); break;
      case Kind::Jump: {
        // The absolute sine touches zero between hops: with count 2, p = 0.25 is the top of the
        // first hop and p = 0.5 is back on the line.
        const float hop = std::fabs(std::sin(p * kPi * static_cast<float>(std::max(count, 1))));
        t->set_position(LerpUnclamped(from_, to_, p) + vec3::up * (power * hop));
        break;
      }
      case Kind::Rotate: case Kind::LocalRotate: {
        // From zero to (0, 720, 0), Beyond360 stands at 360 degrees when p is 0.5, while Fast sees
        // equal start and end rotations and does not turn.
        const Quaternion q = mode == RotateMode::Beyond360 ? Euler(LerpUnclamped(from_, to_, p))
                                                           : Slerp(fromRot_, Euler(to_), p);
        if (kind_ == Kind::Rotate) t->set_rotation(q); else t->set_localRotation(q);
        break;
      }
      case Kind::Shake: {
        // The linear progress (shakes ignore eases) drives a fading swing on each axis.
        const float w = 2.0f * kPi * static_cast<float>(std::max(count, 1)) * duration_;
        // Without a fade the offset still has to drop to 0 at p = 1, or the object would stay off
        // its start position.
        const float fade = fadeOut ? 1.0f - p : (p >= 1.0f ? 0.0f : 1.0f);
        // 90 (the default) puts the axes one radian apart.
        const float spread = std::clamp(randomness, 0.0f, 180.0f) / 90.0f;
        // The factors 1.3 and 0.7 give the axes different frequencies, so they do not swing in
        // step. Each sine stays within -1 to 1, which limits the offset to the strength.
        const Vector3 swing(std::sin(w * p), std::sin(w * p * 1.3f + spread), std::sin(w * p * 0.7f + 2.0f * spread));
        Vector3 offset = Scale(to_, swing) * fade;
        // The offset is rounded, not the position, so an object that starts at 0.3 moves to 1.3 or
        // 2.3.
        if (snapping) offset = Vector3(std::round(offset.x), std::round(offset.y), std::round(offset.z));
        t->set_localPosition(from_ + offset);
        break;
      }
    }
    return true;
  }

private:
  Kind kind_;
  Vector3 to_;
  Vector3 from_{0.0f};
  Quaternion fromRot_ = QuaternionIdentity();
};

class MaterialTween : public TargetTween<Material> {
public:
  MaterialTween(Material* m, std::string property, const Vector4& to, bool colour, float duration)
      : TargetTween(m, duration), property_(std::move(property)), to_(to), colour_(colour) {}

protected:
  bool Begin() override {
    Material* m = target_.get();
    if (m == nullptr) return false;
    // A float travels in the x component, so Apply needs only one interpolation for both cases.
    from_ = colour_ ? m->GetColor(property_) : Vector4(m->GetFloat(property_), 0, 0, 0);
    return true;
  }
  bool Apply(float p) override {
    Material* m = target_.get();
    if (m == nullptr) return false;
    const Vector4 v = from_ + (to_ - from_) * p;
    if (colour_) m->SetColor(property_, v); else m->SetFloat(property_, v.x);
    return true;
  }

private:
  std::string property_;
  Vector4 to_;
  Vector4 from_{0.0f};
  bool colour_;
};

class FloatTween : public Tween {
public:
  FloatTween(float from, float to, float duration, std::function<void(float)> setter)
      : Tween(duration), from_(from), to_(to), setter_(std::move(setter)) {}

protected:
  // There is no engine object to lose here, so this tween does not end early through a false
  // result.
  bool Apply(float p) override {
    if (setter_) setter_(from_ + (to_ - from_) * p);
    return true;
  }

private:
  float from_, to_;
  std::function<void(float)> setter_;
};

// Replaces each NaN or infinite component with 0 and keeps the others, so one bad number does not
// spoil the whole vector.
Vector3 Finite(const Vector3& v) {
  return Vector3(std::isfinite(v.x) ? v.x : 0.0f, std::isfinite(v.y) ? v.y : 0.0f, std::isfinite(v.z) ? v.z : 0.0f);
}

}  // namespace

// The input is clamped but the result is not: ease 17 gives about -0.09 at t = 0.5.
float EvaluateEase(int ease, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  constexpr float c1 = 1.70158f;
  switch (ease) {
    case 1: return t;
    case 2: return 1.0f - std::cos(t * kPi * 0.5f);
    case 3: return std::sin(t * kPi * 0.5f);
    case 4: return -(std::cos(kPi * t) - 1.0f) * 0.5f;
    case 5: return In(2, t);
    case 6: return Out(2, t);
    case 7: return InOut(2, t);
    case 8: return In(3, t);
    case 9: return Out(3, t);
    case 10: return InOut(3, t);
    case 11: return In(4, t);
    case 12: return Out(4, t);
    // The power alone would give about 0.001 at t = 0, so the end is returned exactly; the next
    // two cases treat their ends the same way.
    case 13: return InOut(4, t);
    case 14: return t == 0.0f ? 0.0f : std::pow(2.0f, 10.0f * t - 10.0f);
    case 15: return t == 1.0f ? 1.0f : 1.0f - std::pow(2.0f, -10.0f * t);
    case 16:
      if (t == 0.0f || t == 1.0f) return t;
      return t < 0.5f ? std::pow(2.0f, 20.0f * t - 10.0f) * 0.5f : (2.0f - std::pow(2.0f, -20.0f * t + 10.0f)) * 0.5f;
    case 17: return (c1 + 1.0f) * t * t * t - c1 * t * t;
    case 18: return 1.0f + (c1 + 1.0f) * std::pow(t - 1.0f, 3.0f) + c1 * std::pow(t - 1.0f, 2.0f);
    case 19: {
      // Each half covers only half the range, so the overshoot constant is enlarged; the result is
      // about -0.1 at t = 0.25.
      const float c2 = c1 * 1.525f;
      return t < 0.5f ? (std::pow(2.0f * t, 2.0f) * ((c2 + 1.0f) * 2.0f * t - c2)) * 0.5f
                      : (std::pow(2.0f * t - 2.0f, 2.0f) * ((c2 + 1.0f) * (t * 2.0f - 2.0f) + c2) + 2.0f) * 0.5f;
    }
    default: return Out(2, t);
  }
}

int Tween::completedLoops() const {
  if (duration_ <= 0) return killed_ ? 1 : 0;
  // The delay does not count: with delay 1, duration 2 and elapsed 6, 5 seconds were played, which
  // makes 2 cycles.
  const float played = std::max(0.0f, elapsed_ - delay_);
  const int cycles = static_cast<int>(std::floor(played / duration_));
  return loops_ < 0 ? cycles : std::min(cycles, loops_);
}

void Tween::Finish(bool runCallback) {
  // The flag is set before the callbacks, so a callback that kills this same tween returns at once
  // from Kill.
  killed_ = true;
  playing_ = false;
  if (runCallback && onComplete_) {
    // The callback is moved to a local first, so it may set a new onComplete_ without destroying
    // the function that is running.
    auto callback = std::move(onComplete_);
    callback();
  }
  if (onKill_) {
    auto callback = std::move(onKill_);
    callback();
  }
}

void Tween::Kill(bool complete) {
  if (killed_) return;
  if (complete) {
    // Goto also begins a tween that is still in its delay, so its start value is taken before the
    // end value is applied.
    Goto(TotalDuration());
    Finish(true);
  } else {
    Finish(false);
  }
}

bool Tween::Goto(float t) {
  if (!begun_) {
    if (!Begin()) return false;
    begun_ = true;
  }
  // A tween without duration goes straight to its end value.
  float frac = 1.0f;
  int cycle = 0;
  if (duration_ > 0) {
    // At the exact end the division below would wrap to the start of a new cycle. With duration 2
    // and 3 loops, t = 5 gives cycle 2 at 0.5, and t = 6 stays in cycle 2 at 1.
    if (loops_ >= 0 && t >= TotalDuration()) {
      cycle = loops_ - 1;
    } else {
      const float c = std::floor(std::max(t, 0.0f) / duration_);
      cycle = static_cast<int>(c);
      frac = (std::max(t, 0.0f) - c * duration_) / duration_;
    }
  }
  // Odd cycles run backwards, so a Yoyo with 2 loops ends at its start value. Mirroring before the
  // ease makes the way back retrace the same curve.
  if (loopType_ == LoopType::Yoyo && cycle % 2 == 1) frac = 1.0f - frac;
  return Apply(EvaluateEase(ease_, frac));
}

void Tween::Advance(float dt) {
  if (killed_ || !playing_ || !std::isfinite(dt) || dt < 0) return;
  elapsed_ += dt;
  if (elapsed_ < delay_) return;
  // Time beyond the delay is not lost: delay 1 and elapsed 1.25 start the tween at 0.25.
  const float local = elapsed_ - delay_;
  if (!Goto(local)) {
    Finish(false);
    return;
  }
  // This comes after Goto, so the final value is in place when the completion callback runs.
  if (loops_ >= 0 && local >= TotalDuration()) Finish(true);
}

// duration_ is the latest end so far, intervals included, so the new tween starts after everything
// already added.
Sequence& Sequence::Append(const TweenPtr& t) { return Insert(duration_, t); }

Sequence& Sequence::AppendInterval(float seconds) {
  if (std::isfinite(seconds) && seconds > 0) duration_ += seconds;
  return *this;
}

Sequence& Sequence::Insert(float at, const TweenPtr& t) {
  // A sequence that contained itself would call its own Goto without end.
  if (!t || t.get() == this || !std::isfinite(at)) return *this;
  // From here Step no longer advances the tween and drops it from the running list; the entry
  // keeps it alive.
  t->inSequence_ = true;
  entries_.push_back({std::max(at, 0.0f), t});
  // The length is measured now, and later changes to the member do not update it. Start 1, delay
  // 0.5, duration 2 and 2 loops reach to 5.5.
  duration_ = std::max(duration_, entries_.back().start + t->delay_ + t->TotalDuration());
  return *this;
}

bool Sequence::Goto(float t) {
  // Each cycle of the sequence plays its members from their own start.
  float local = t;
  // Wraps the time into one cycle, so t = 7 with duration 3 gives 1. The end of the last cycle is
  // left to the next branch, since wrapping would give 0.
  if (duration_ > 0 && !(loops_ >= 0 && t >= TotalDuration())) local = t - std::floor(t / duration_) * duration_;
  else if (duration_ > 0) local = duration_;
  for (Entry& e : entries_) {
    Tween& member = *e.tween;
    // A finished member is passed over only while the time is beyond its end; when a new cycle
    // takes the time back, it plays again.
    if (member.killed_ && member.begun_ && local >= e.start + member.delay_ + member.TotalDuration()) continue;
    const float own = local - e.start - member.delay_;
    if (own < 0) continue;
    if (!member.Goto(std::min(own, member.TotalDuration()))) continue;  // its target is gone
    // The killed_ test keeps the member's callbacks to its first completion when the sequence
    // loops.
    if (member.loops_ >= 0 && own >= member.TotalDuration() && !member.killed_) member.Finish(true);
  }
  // A member whose target is gone is skipped and does not end the sequence.
  return true;
}

TweenPtr Tweens::Start(TweenPtr t) {
  Running().push_back(t);
  return t;
}

TweenPtr Tweens::Move(Transform* t, const Vector3& to, float duration) {
  return Start(std::make_shared<TransformTween>(t, TransformTween::Kind::Move, Finite(to), duration));
}
TweenPtr Tweens::LocalMove(Transform* t, const Vector3& to, float duration) {
  return Start(std::make_shared<TransformTween>(t, TransformTween::Kind::LocalMove, Finite(to), duration));
}
TweenPtr Tweens::Jump(Transform* t, const Vector3& to, float power, int jumps, float duration) {
  auto tween = std::make_shared<TransformTween>(t, TransformTween::Kind::Jump, Finite(to), duration);
  // count needs no check here, as Apply raises it to at least 1.
  tween->power = std::isfinite(power) ? power : 0.0f;
  tween->count = jumps;
  return Start(tween);
}
TweenPtr Tweens::Scale(Transform* t, const Vector3& to, float duration) {
  return Start(std::make_shared<TransformTween>(t, TransformTween::Kind::Scale, Finite(to), duration));
}
TweenPtr Tweens::Rotate(Transform* t, const Vector3& euler, float duration, RotateMode mode) {
  auto tween = std::make_shared<TransformTween>(t, TransformTween::Kind::Rotate, Finite(euler), duration);
  tween->mode = mode;
  return Start(tween);
}
TweenPtr Tweens::LocalRotate(Transform* t, const Vector3& euler, float duration, RotateMode mode) {
  auto tween = std::make_shared<TransformTween>(t, TransformTween::Kind::LocalRotate, Finite(euler), duration);
  tween->mode = mode;
  return Start(tween);
}
TweenPtr Tweens::ShakePosition(Transform* t, float duration, const Vector3& strength, int vibrato, float randomness,
                               bool snapping, bool fadeOut) {
  auto tween = std::make_shared<TransformTween>(t, TransformTween::Kind::Shake, Finite(strength), duration);
  tween->count = vibrato;
  tween->randomness = std::isfinite(randomness) ? randomness : 0.0f;
  tween->snapping = snapping;
  tween->fadeOut = fadeOut;
  // Apply reads p as time, so another ease would bend the swing rate and the fade.
  tween->SetEase(1);
  return Start(tween);
}
TweenPtr Tweens::Color(Material* m, const std::string& property, const Vector4& to, float duration) {
  return Start(std::make_shared<MaterialTween>(m, property, to, true, duration));
}
TweenPtr Tweens::Float(Material* m, const std::string& property, float to, float duration) {
  return Start(std::make_shared<MaterialTween>(m, property, Vector4(to, 0, 0, 0), false, duration));
}
TweenPtr Tweens::To(float from, float to, float duration, std::function<void(float)> setter) {
  return Start(std::make_shared<FloatTween>(from, to, duration, std::move(setter)));
}
std::shared_ptr<Sequence> Tweens::NewSequence() {
  // The constructor is protected and open to Tweens only as a friend, so std::make_shared cannot
  // call it.
  std::shared_ptr<Sequence> s(new Sequence());
  Start(s);
  return s;
}

void Tweens::Step(float dt) {
  // Tweens made by callbacks during the pass start advancing next frame.
  const std::vector<TweenPtr> pass = Running();
  // The copied pointers keep each tween alive even if a callback empties the running list.
  for (const TweenPtr& t : pass)
    if (!t->inSequence_) t->Advance(dt);
  // Erasing from the live list, not the copy, keeps the tweens that callbacks added.
  auto& running = Running();
  std::erase_if(running, [](const TweenPtr& t) { return t->killed_ || t->inSequence_; });
}

int Tweens::Count() {
  int n = 0;
  // Killed tweens and new sequence members stay in the list until the next Step, so they are
  // filtered out here.
  for (const TweenPtr& t : Running()) n += (!t->killed_ && !t->inSequence_) ? 1 : 0;
  return n;
}

int Tweens::Kill(const Object* target, bool complete) {
  // Plain value tweens and sequences have a null target, so null would otherwise match them all.
  if (target == nullptr) return 0;
  // Kill callbacks may start or kill tweens: walk a copy.
  const std::vector<TweenPtr> pass = Running();
  int n = 0;
  for (const TweenPtr& t : pass) {
    // The killed_ test is made per tween because an earlier callback in this loop may have ended a
    // later one.
    if (t->killed_ || t->target() != target) continue;
    t->Kill(complete);
    ++n;
  }
  return n;
}

// No callbacks run; a tween that a caller still holds just stops being advanced.
void Tweens::KillAll() { Running().clear(); }

}  // namespace engine
