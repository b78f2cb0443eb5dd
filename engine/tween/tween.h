#pragma once
// Tweens: values driven from a start to an end over a duration, advanced once per frame in the
// tween stage (after LateUpdate). A tween on an engine object holds a handle: once the object is
// destroyed the tween ends at its next advance without touching it and without its completion
// callback. Start values are taken when a tween first advances after its delay.
//
// Eases are numbered: 0 the default (OutQuad), 1 Linear, 2-4 InSine/OutSine/InOutSine,
// 5-7 Quad, 8-10 Cubic, 11-13 Quart, 14-16 Expo, 17-19 Back; any other number is the default.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class Transform;
class Material;

float EvaluateEase(int ease, float t);

enum class LoopType { Restart, Yoyo };
// Fast: the shortest way between the rotations; Beyond360: the Euler angles themselves are
// interpolated, so (0, 720, 0) turns twice.
enum class RotateMode { Fast, Beyond360 };

class Tween : public std::enable_shared_from_this<Tween> {
public:
  virtual ~Tween() = default;

  Tween& SetEase(int ease) { ease_ = ease; return *this; }
  // -1 loops for ever; 1 (the default) plays once.
  Tween& SetLoops(int loops, LoopType type = LoopType::Restart) { loops_ = loops == 0 ? 1 : loops; loopType_ = type; return *this; }
  Tween& SetDelay(float seconds) { delay_ = seconds > 0 ? seconds : 0; return *this; }
  Tween& OnComplete(std::function<void()> callback) { onComplete_ = std::move(callback); return *this; }
  // Runs once when the tween ends in any way: completed, killed, or its target gone (after the
  // completion callback).
  Tween& OnKill(std::function<void()> callback) { onKill_ = std::move(callback); return *this; }
  // The engine object the tween drives; null for tweens of plain values and sequences.
  virtual const Object* target() const { return nullptr; }

  void Play() { playing_ = true; }
  void Pause() { playing_ = false; }
  // Ends the tween; with complete, it is put at its end first and its completion callback runs.
  void Kill(bool complete = false);
  bool IsPlaying() const { return playing_ && !killed_; }
  bool IsActive() const { return !killed_; }
  float duration() const { return duration_; }
  // Seconds played, delay included.
  float elapsed() const { return elapsed_; }
  int completedLoops() const;

  // Advances by dt seconds (the tween stage does this for tweens that are not in a sequence).
  void Advance(float dt);
  // Puts the tween at local time t (0..duration × loops); false when its target is gone.
  virtual bool Goto(float t);
  // Total play time without the delay; infinite loops count as one cycle.
  float TotalDuration() const { return duration_ * (loops_ < 0 ? 1 : static_cast<float>(loops_)); }

protected:
  explicit Tween(float duration) : duration_(std::isfinite(duration) && duration > 0 ? duration : 0) {}
  // Called once before the first value is applied; false when the target is gone.
  virtual bool Begin() { return true; }
  // Applies the eased progress p (0..1) of the current cycle; false when the target is gone.
  virtual bool Apply(float p) = 0;
  void Finish(bool runCallback);

  float duration_;
  int ease_ = 0;
  int loops_ = 1;
  LoopType loopType_ = LoopType::Restart;
  float delay_ = 0;
  float elapsed_ = 0;
  bool begun_ = false;
  bool playing_ = true;
  bool killed_ = false;
  bool inSequence_ = false;
  std::function<void()> onComplete_;
  std::function<void()> onKill_;
  friend class Sequence;
  friend class Tweens;
};

using TweenPtr = std::shared_ptr<Tween>;

// A time line of tweens: appended ones play one after another, inserted ones at their time.
class Sequence : public Tween {
public:
  Sequence& Append(const TweenPtr& t);
  Sequence& AppendInterval(float seconds);
  Sequence& Insert(float at, const TweenPtr& t);
  bool Goto(float t) override;

protected:
  Sequence() : Tween(0) {}
  bool Apply(float) override { return true; }
  friend class Tweens;

private:
  struct Entry {
    float start;
    TweenPtr tween;
  };
  std::vector<Entry> entries_;
};

// The running tweens and the factories.
class Tweens {
public:
  static TweenPtr Move(Transform* t, const Vector3& to, float duration);
  static TweenPtr LocalMove(Transform* t, const Vector3& to, float duration);
  // Arcs to the end point, `jumps` hops of height `power`.
  static TweenPtr Jump(Transform* t, const Vector3& to, float power, int jumps, float duration);
  static TweenPtr Scale(Transform* t, const Vector3& to, float duration);
  static TweenPtr Rotate(Transform* t, const Vector3& euler, float duration, RotateMode mode = RotateMode::Fast);
  static TweenPtr LocalRotate(Transform* t, const Vector3& euler, float duration, RotateMode mode = RotateMode::Fast);
  // Shakes the position round where it starts by up to `strength`, `vibrato` swings per second;
  // `randomness` (0 to 180) spreads the axes' phases apart (90: one radian), `snapping` rounds the
  // offsets to whole units, `fadeOut` shrinks them to nothing at the end. The position is back
  // at the start when it ends.
  static TweenPtr ShakePosition(Transform* t, float duration, const Vector3& strength, int vibrato = 10,
                                float randomness = 90.0f, bool snapping = false, bool fadeOut = true);
  static TweenPtr Color(Material* m, const std::string& property, const Vector4& to, float duration);
  static TweenPtr Float(Material* m, const std::string& property, float to, float duration);
  // A float from `from` to `to` handed to the setter each frame.
  static TweenPtr To(float from, float to, float duration, std::function<void(float)> setter);
  static std::shared_ptr<Sequence> NewSequence();

  // One frame: every running tween advances by dt (the tween stage's work).
  static void Step(float dt);
  // Tweens still running (sequences count once, their members not).
  static int Count();
  // Kills every running tween whose target is `target` (completing them first with `complete`);
  // answers how many.
  static int Kill(const Object* target, bool complete = false);
  // Drops every tween without completing it (the module's reset).
  static void KillAll();

private:
  static TweenPtr Start(TweenPtr t);
};

}  // namespace engine
