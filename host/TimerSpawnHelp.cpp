#include "host/TimerSpawnHelp.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/time.h"

namespace TimeManager {

TimerSpawn::TimerSpawn(float interval_, int number_, Sender sender_)
    : interval(interval_), number(number_), sender(std::move(sender_)) {}

void TimerSpawn::Reset(float interval_, int number_, Sender sender_) {
  interval = interval_;
  number = number_;
  Current = 0;
  ++resets_;
  // Reused from its own callback: the running function is not replaced while it runs; the new
  // one takes its place once the call returns.
  if (calling_) {
    deferred_ = std::move(sender_);
    hasDeferred_ = true;
  } else {
    sender = std::move(sender_);
  }
}

void TimerSpawn::Update(float deltaTime) { Tick(deltaTime); }

// Inlined into the set's step (its hot loop).
[[gnu::always_inline]] inline void TimerSpawn::Tick(float deltaTime) {
  if (calling_) {
    engine::Debug::LogError("TimerSpawn: Update called from the timer's callback: ignored");
    return;
  }
  if (interval <= Current) {
    Current = 0;
    if (!sender) throw std::logic_error("timer " + std::to_string(number) + " has no callback");
    const unsigned resets = resets_;
    calling_ = true;
    struct EndCall {
      TimerSpawn& timer;
      ~EndCall() {
        timer.calling_ = false;
        if (timer.hasDeferred_) {
          timer.hasDeferred_ = false;
          timer.sender = std::move(timer.deferred_);
          timer.deferred_ = nullptr;
        }
      }
    } endCall{*this};
    sender(number);
    if (resets_ != resets) return;  // reused: the new timer starts from 0
  }
  Current += deltaTime;
}

void TimerSpawn::Update() { Tick(engine::Time::deltaTime()); }

float TimerSpawn::GetTimeStamp() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch()).count();
  return static_cast<float>(static_cast<double>(ms) * 0.001);
}

namespace detail {

std::size_t TimerIndex::Home(int id) const {
  // Fibonacci hashing; slots_.size() is a power of two.
  return (static_cast<std::size_t>(static_cast<std::uint32_t>(id) * 2654435769u)) & (slots_.size() - 1);
}

TimerSpawn* TimerIndex::Find(int id) const {
  if (slots_.empty()) return nullptr;
  for (std::size_t i = Home(id);; i = (i + 1) & (slots_.size() - 1)) {
    const Slot& s = slots_[i];
    if (s.timer == nullptr) return nullptr;
    if (s.id == id) return s.timer;
  }
}

void TimerIndex::Set(int id, TimerSpawn* timer) {
  if ((size_ + 1) * 2 > slots_.size()) Grow();
  for (std::size_t i = Home(id);; i = (i + 1) & (slots_.size() - 1)) {
    Slot& s = slots_[i];
    if (s.timer == nullptr) {
      s = {id, timer};
      ++size_;
      return;
    }
    if (s.id == id) {
      s.timer = timer;
      return;
    }
  }
}

void TimerIndex::Erase(int id) {
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = Home(id);
  while (slots_[i].timer != nullptr && slots_[i].id != id) i = (i + 1) & mask;
  if (slots_[i].timer == nullptr) return;
  // Backward-shift deletion: later entries of the probe run move into the gap when their home
  // is not between the gap and them.
  for (std::size_t j = (i + 1) & mask; slots_[j].timer != nullptr; j = (j + 1) & mask) {
    const std::size_t home = Home(slots_[j].id);
    if (((j - home) & mask) >= ((j - i) & mask)) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = Slot{};
  --size_;
}

void TimerIndex::Clear() {
  if (size_ == 0) return;
  std::fill(slots_.begin(), slots_.end(), Slot{});
  size_ = 0;
}

void TimerIndex::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
  size_ = 0;
  for (const Slot& s : old) {
    if (s.timer != nullptr) Set(s.id, s.timer);
  }
}

}  // namespace detail

TimerSpawnHelp::TimerSpawnHelp() : state_(std::make_shared<StepState>()) {}

TimerSpawnHelp::~TimerSpawnHelp() {
  state_->alive = false;
  if (state_->ticking == nullptr) return;
  // Destroyed from a timer callback: the timer under way outlives the set until its tick ends.
  auto keep = [this](const auto& list) {
    for (const TimerPtr& t : list) {
      if (t.get() == state_->ticking) {
        state_->keep = t;
        return true;
      }
    }
    return false;
  };
  if (!keep(Timehelp) && !keep(ObjectPool) && !keep(mAddtime)) keep(mRemove);
}

void TimerSpawnHelp::AddTimer(float interval, int number, TimerSpawn::Sender sender) {
  TimerPtr timer;
  if (!ObjectPool.empty()) {
    timer = std::move(ObjectPool.front());
    ObjectPool.pop_front();
    timer->pooled_ = false;
    // A timer pooled by Clear may still be queued for removal; that removal belongs to its old
    // life and must not take the new timer out.
    if (timer->removals_ > 0) {
      std::erase(mRemove, timer);
      timer->removals_ = 0;
    }
  } else {
    timer = std::make_shared<TimerSpawn>();
  }
  timer->Reset(interval, number, std::move(sender));
  mAddtime.push_back(std::move(timer));
}

void TimerSpawnHelp::RemoveTimer(int number) {
  TimerSpawn* found = active_.Find(number);
  if (found == nullptr || found->slot_ >= Timehelp.size() || Timehelp[found->slot_].get() != found) return;
  ++found->removals_;
  mRemove.push_back(Timehelp[found->slot_]);
}

void TimerSpawnHelp::Pool(const TimerPtr& timer) {
  if (timer->pooled_) std::erase(ObjectPool, timer);
  ObjectPool.push_back(timer);
  timer->pooled_ = true;
}

void TimerSpawnHelp::Clear() {
  for (const TimerPtr& timer : Timehelp) {
    if (!timer) continue;
    timer->slot_ = TimerSpawn::kInactive;
    Pool(timer);
  }
  Timehelp.clear();
  active_.Clear();
  holes_ = 0;
}

// Takes an active timer out of Timehelp, leaving a hole that Compact closes.
void TimerSpawnHelp::Deactivate(TimerSpawn& timer) {
  active_.Erase(timer.activeNumber_);
  const std::size_t slot = timer.slot_;
  timer.slot_ = TimerSpawn::kInactive;
  ++holes_;
  Timehelp[slot] = nullptr;  // last: a replaced timer may be freed here
}

void TimerSpawnHelp::Compact() {
  if (holes_ == 0) return;
  std::size_t out = 0;
  for (std::size_t i = 0; i < Timehelp.size(); ++i) {
    if (!Timehelp[i]) continue;
    Timehelp[i]->slot_ = out;
    if (out != i) Timehelp[out] = std::move(Timehelp[i]);
    ++out;
  }
  Timehelp.resize(out);
  holes_ = 0;
}

void TimerSpawnHelp::ApplyPending() {
  // An addition drops the active timer with the same id (there is at most one: each addition
  // makes it so), then appends.
  for (TimerPtr& timer : mAddtime) {
    if (TimerSpawn* old = active_.Find(timer->number)) Deactivate(*old);
    timer->slot_ = Timehelp.size();
    timer->activeNumber_ = timer->number;
    active_.Set(timer->number, timer.get());
    Timehelp.push_back(std::move(timer));
  }
  mAddtime.clear();

  for (const TimerPtr& timer : mRemove) {
    --timer->removals_;
    if (timer->slot_ != TimerSpawn::kInactive) Deactivate(*timer);
    Pool(timer);
    timer->Reset(0, 0, nullptr);
  }
  mRemove.clear();
  // The holes are closed by the ticks that follow (Update), in the same pass.
}

// The length is re-read before each timer, so a Clear from a callback ends the loop. Only a
// step's ApplyPending drops active timers, so each stays alive through its tick; should a
// callback destroy the set, its destructor hands the ticking timer to `state.keep`.
// Holes that ApplyPending left are closed on the way: each timer moves down to `write` before
// its tick (a callback's RemoveTimer finds timers not reached yet at their old place).
template <bool Closing>
bool TimerSpawnHelp::TickAll(float deltaTime, StepState& state, std::size_t& write) {
  for (std::size_t i = 0; i < Timehelp.size(); ++i) {
    TimerSpawn* timer = nullptr;
    if constexpr (Closing) {
      if (!Timehelp[i]) continue;
      if (write != i) Timehelp[write] = std::move(Timehelp[i]);
      timer = Timehelp[write].get();
      timer->slot_ = write++;
    } else {
      timer = Timehelp[i].get();
    }
    // Not due: the tick only counts (the same test as TimerSpawn::Update, NaN included).
    if (timer->interval > timer->Current && !timer->calling_) {
      timer->Current += deltaTime;
      continue;
    }
    state.ticking = timer;
    timer->Tick(deltaTime);
    if (!state.alive) return false;
  }
  return true;
}

void TimerSpawnHelp::Update() { Update(engine::Time::deltaTime()); }

void TimerSpawnHelp::Update(float deltaTime) {
  if (stepping_) {
    engine::Debug::LogError("TimerSpawnHelp: Update called from a timer callback: ignored");
    return;
  }
  const std::shared_ptr<StepState> state = state_;
  stepping_ = true;
  // Ends the step however it ends (a callback may throw or destroy the set).
  struct EndStep {
    TimerSpawnHelp* set;
    StepState& state;
    ~EndStep() {
      state.ticking = nullptr;
      if (!state.alive) return;
      set->Compact();  // a step that a callback's exception ended may have left holes
      set->stepping_ = false;
    }
  } endStep{this, *state};
  ApplyPending();
  std::size_t write = 0;
  if (!(holes_ > 0 ? TickAll<true>(deltaTime, *state, write) : TickAll<false>(deltaTime, *state, write))) return;
  // Unless a callback's Clear emptied the list meanwhile (it counts no holes then).
  if (holes_ > 0) {
    Timehelp.resize(write);
    holes_ = 0;
  }
}

}  // namespace TimeManager
