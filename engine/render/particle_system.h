#pragma once
// A particle system as state (no particles are simulated one by one). A playing system emits
// from startDelay for `duration` seconds (for ever when looping); what it emitted lives
// `startLifetime` seconds. States:
//   playing   isPlaying, emitting within its emission time;
//   paused    isPaused (time holds; Play resumes);
//   stopping  after Stop (emitting no more), until the live particles ran out, or when a
//             non-looping system finished emitting: isPlaying stays true in the latter case,
//             false after Stop; Clear ends it at once;
//   stopped   isStopped.
// Systems advance in the render stage by the frame time (scaled, or unscaled with
// useUnscaledTime) × simulationSpeed, while their object is active. Play, Stop, Pause and Clear
// reach the systems below by default (withChildren). playOnAwake plays the system (alone) each
// time its object becomes active; deactivation stops and clears it.

#include <vector>

#include "engine/core/component.h"

namespace engine {

enum class ParticleSystemStopBehavior { StopEmittingAndClear, StopEmitting };

class ParticleSystem : public Component {
public:
  ParticleSystem() { set_name("ParticleSystem"); }
  ~ParticleSystem() override;
  const char* TypeName() const override { return "ParticleSystem"; }

  // Fields (node format).
  float duration = 5.0f;
  bool loop = true;
  bool playOnAwake = true;
  float startDelay = 0.0f;
  float startLifetime = 5.0f;
  float simulationSpeed = 1.0f;
  bool useUnscaledTime = false;

  // The main module's start-lifetime multiplier (the constant start lifetime).
  float startLifetimeMultiplier() const { return startLifetime; }

  void Play(bool withChildren = true);
  void Stop(bool withChildren = true,
            ParticleSystemStopBehavior behavior = ParticleSystemStopBehavior::StopEmitting);
  void Pause(bool withChildren = true);
  void Clear(bool withChildren = true);

  bool isPlaying() const { return state_ == State::Playing || state_ == State::Finishing; }
  bool isPaused() const { return state_ == State::Paused; }
  bool isStopped() const { return state_ == State::Stopped; }
  bool isEmitting() const;
  // Live particles remain (this system, or also the ones below).
  bool IsAlive(bool withChildren = true) const;
  // Seconds into the current cycle.
  float time() const { return static_cast<float>(time_); }

  void Advance(float seconds);
  static void AdvanceAll();
  static void ResetAll();

protected:
  void OnEnable() override;
  void OnDisable() override;

private:
  enum class State { Stopped, Playing, Paused, Finishing, Stopping };
  std::vector<ParticleSystem*> Targets(bool withChildren);
  void PlaySelf();
  void StopSelf(ParticleSystemStopBehavior behavior);
  void PauseSelf();
  void ClearSelf();
  bool Valid() const;

  State state_ = State::Stopped;
  State pausedFrom_ = State::Stopped;
  double time_ = 0.0;         // seconds since Play (emission time)
  double aliveFor_ = 0.0;     // seconds the emitted particles still live once emission ended
  bool emitted_ = false;
};

void RegisterParticleSystemComponent();

}  // namespace engine
