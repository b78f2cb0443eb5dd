/*
 * Runs each particle system as a small state machine driven by elapsed time. Enabled systems sit
 * in one shared list, which AdvanceAll walks each frame, handing every active one its scaled time
 * step. The public controls fan out through Targets to the per-system functions, which alone
 * decide the state changes. While playing, time_ counts up; once emission ends, aliveFor_ counts
 * down until the system is stopped.
 */
#include "engine/render/particle_system.h"

#include <algorithm>
#include <cmath>

#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/time.h"

namespace engine {

namespace {
// The pointers do not own the systems, so both OnDisable and the destructor take a system out of
// the list.
std::vector<ParticleSystem*>& Active() {
  static std::vector<ParticleSystem*> list;
  return list;
}
}  // namespace

ParticleSystem::~ParticleSystem() {
  auto& list = Active();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// The system itself is in the result exactly when asked for, even if the search below its object
// does not report it; the find avoids acting on it twice.
std::vector<ParticleSystem*> ParticleSystem::Targets(bool withChildren) {
  if (!withChildren || gameObject() == nullptr) return {this};
  std::vector<ParticleSystem*> all = gameObject()->GetComponentsInChildren<ParticleSystem>(true);
  if (std::find(all.begin(), all.end(), this) == all.end()) all.insert(all.begin(), this);
  return all;
}

// The speed needs only to be finite: at zero or below, Advance ignores the step and the system
// stands still.
bool ParticleSystem::Valid() const {
  if (std::isfinite(duration) && duration >= 0 && std::isfinite(startLifetime) && startLifetime >= 0 &&
      std::isfinite(startDelay) && startDelay >= 0 && std::isfinite(simulationSpeed))
    return true;
  Debug::LogError("ParticleSystem on '" + (gameObject() ? gameObject()->name() : std::string()) +
                  "': duration, start delay and start lifetime must be finite and not negative: not played");
  return false;
}

void ParticleSystem::Play(bool withChildren) {
  for (ParticleSystem* p : Targets(withChildren)) p->PlaySelf();
}
void ParticleSystem::Stop(bool withChildren, ParticleSystemStopBehavior behavior) {
  for (ParticleSystem* p : Targets(withChildren)) p->StopSelf(behavior);
}
void ParticleSystem::Pause(bool withChildren) {
  for (ParticleSystem* p : Targets(withChildren)) p->PauseSelf();
}
void ParticleSystem::Clear(bool withChildren) {
  for (ParticleSystem* p : Targets(withChildren)) p->ClearSelf();
}

void ParticleSystem::PlaySelf() {
  switch (state_) {
    case State::Playing:
    case State::Finishing:
      return;
    // Resuming returns to the state that was paused, so a system paused while its last particles
    // were dying goes on dying and does not emit again.
    case State::Paused:
      state_ = pausedFrom_;
      return;
    case State::Stopped:
    // A fresh start, also for a system still running out after Stop. Settings are checked only
    // here, and a failed check leaves the state unchanged.
    case State::Stopping:
      if (!Valid()) return;
      state_ = State::Playing;
      time_ = 0.0;
      aliveFor_ = 0.0;
      emitted_ = false;
      return;
  }
}

void ParticleSystem::StopSelf(ParticleSystemStopBehavior behavior) {
  if (state_ == State::Stopped) return;
  const State from = state_ == State::Paused ? pausedFrom_ : state_;
  // With nothing emitted yet, as during the start delay, there are no particles to wait for.
  if (behavior == ParticleSystemStopBehavior::StopEmittingAndClear || !emitted_) {
    state_ = State::Stopped;
    aliveFor_ = 0.0;
    return;
  }
  // Only a playing system needs the countdown set, to a full lifetime for the newest particles.
  // One already finishing keeps its remainder: with 2 of 5 seconds left, it stops in 2.
  if (from == State::Playing) aliveFor_ = startLifetime;
  state_ = aliveFor_ > 0 ? State::Stopping : State::Stopped;
}

void ParticleSystem::PauseSelf() {
  if (state_ == State::Stopped || state_ == State::Paused) return;
  pausedFrom_ = state_;
  state_ = State::Paused;
}

// Clearing does not interrupt emission: a playing system plays on, and one paused while playing
// stays paused. States that only wait for particles to die end here.
void ParticleSystem::ClearSelf() {
  aliveFor_ = 0.0;
  if (state_ == State::Stopping || state_ == State::Finishing) state_ = State::Stopped;
  if (state_ == State::Paused && pausedFrom_ != State::Playing) state_ = State::Stopped;
}

bool ParticleSystem::isEmitting() const {
  return state_ == State::Playing && time_ >= startDelay && (loop || time_ < static_cast<double>(startDelay) + duration);
}

bool ParticleSystem::IsAlive(bool withChildren) const {
  if (state_ != State::Stopped) return true;
  if (!withChildren || gameObject() == nullptr) return false;
  for (ParticleSystem* p : gameObject()->GetComponentsInChildren<ParticleSystem>(true))
    if (p != this && p->state_ != State::Stopped) return true;
  return false;
}

void ParticleSystem::Advance(float seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return;
  const double dt = seconds;
  switch (state_) {
    case State::Playing: {
      time_ += dt;
      // Stays set until the next fresh start, so StopSelf knows whether particles can exist.
      if (time_ >= startDelay) emitted_ = true;
      const double end = static_cast<double>(startDelay) + duration;
      if (!loop && time_ >= end) {
        // The part of the step past the end is taken off the lifetime. With delay 1, duration 5
        // and lifetime 5, a step reaching 6.5 leaves 4.5 seconds; one reaching 12 leaves none and
        // stops the system at once.
        aliveFor_ = emitted_ ? startLifetime - (time_ - end) : 0.0;
        time_ = end;
        state_ = aliveFor_ > 0 ? State::Finishing : State::Stopped;
      }
      return;
    }
    case State::Finishing:
    case State::Stopping:
      aliveFor_ -= dt;
      if (aliveFor_ <= 0) {
        aliveFor_ = 0.0;
        state_ = State::Stopped;
      }
      return;
    case State::Paused:
    case State::Stopped:
      return;
  }
}

void ParticleSystem::OnEnable() {
  auto& list = Active();
  if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
  if (playOnAwake) PlaySelf();
}

void ParticleSystem::OnDisable() {
  auto& list = Active();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  StopSelf(ParticleSystemStopBehavior::StopEmittingAndClear);
}

void ParticleSystem::AdvanceAll() {
  static std::vector<ParticleSystem*> scratch;
  // Walks a copy, so a change to the shared list cannot upset the loop; the static buffer keeps
  // its capacity between frames.
  scratch = Active();
  for (ParticleSystem* p : scratch) {
    if (p->IsDestroyed() || !p->isActiveAndEnabled()) continue;
    const float dt = p->useUnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime();
    p->Advance(dt * p->simulationSpeed);
  }
}

// Only forgets the pointers; the systems' own states are not touched.
void ParticleSystem::ResetAll() { Active().clear(); }

void RegisterParticleSystemComponent() {
  ComponentRegistry::Register<ParticleSystem>("ParticleSystem")
      .Field("duration", &ParticleSystem::duration)
      .Field("loop", &ParticleSystem::loop)
      .Field("playOnAwake", &ParticleSystem::playOnAwake)
      .Field("startDelay", &ParticleSystem::startDelay)
      .Field("startLifetime", &ParticleSystem::startLifetime)
      .Field("simulationSpeed", &ParticleSystem::simulationSpeed)
      .Field("useUnscaledTime", &ParticleSystem::useUnscaledTime);
}

}  // namespace engine
