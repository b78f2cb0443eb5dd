#include "host/TimerSpawnHelp.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/time.h"

namespace TimeManager {

thread_local unsigned TimerSpawn::handCalls_ = 0;

namespace {

// Senders given by a Reset during the timer's own callback, until the call returns (rarely more
// than one at a time; kept out of the timer so that a timer stays one cache line).
struct DeferredSender {
  const TimerSpawn* timer;
  TimerSpawn::Sender sender;
};

std::vector<DeferredSender>& DeferredSenders() {
  thread_local std::vector<DeferredSender> held;
  return held;
}

DeferredSender* FindDeferred(const TimerSpawn* timer) {
  for (DeferredSender& d : DeferredSenders()) {
    if (d.timer == timer) return &d;
  }
  return nullptr;
}

// Takes the held sender out of the list.
TimerSpawn::Sender TakeDeferred(const TimerSpawn* timer) {
  std::vector<DeferredSender>& held = DeferredSenders();
  DeferredSender* d = FindDeferred(timer);
  if (d == nullptr) return nullptr;
  TimerSpawn::Sender sender = std::move(d->sender);
  if (d != &held.back()) *d = std::move(held.back());
  held.pop_back();
  return sender;
}

}  // namespace

static_assert(sizeof(TimerSpawn) <= 64, "a timer is one cache line");

TimerSpawn::TimerSpawn(float interval_, int number_, Sender sender_)
    : interval(interval_), number(number_), sender(std::move(sender_)) {}

TimerSpawn::~TimerSpawn() { DropDeferred(); }

// The call state is not copied: a copy has no call under way, and an assigned timer keeps its own
// (letting go of a sender held for after it).
TimerSpawn::TimerSpawn(const TimerSpawn& other)
    : interval(other.interval), Current(other.Current), number(other.number), pooled_(other.pooled_),
      sender(other.sender), slot_(other.slot_), activeNumber_(other.activeNumber_),
      removals_(other.removals_), generation_(other.generation_) {}

TimerSpawn& TimerSpawn::operator=(const TimerSpawn& other) {
  if (this == &other) return *this;
  DropDeferred();
  interval = other.interval;
  Current = other.Current;
  number = other.number;
  pooled_ = other.pooled_;
  sender = other.sender;
  slot_ = other.slot_;
  activeNumber_ = other.activeNumber_;
  removals_ = other.removals_;
  generation_ = other.generation_;
  return *this;
}

void TimerSpawn::Reset(float interval_, int number_, Sender sender_) {
  interval = interval_;
  number = number_;
  Current = 0;
  // Reused from its own callback: the running function is not replaced while it runs; the new
  // one takes its place once the call returns.
  if (calling_) [[unlikely]] {
    Defer(std::move(sender_));
  } else {
    sender = std::move(sender_);
  }
}

void TimerSpawn::Defer(Sender&& next) {
  if (DeferredSender* d = hasDeferred_ ? FindDeferred(this) : nullptr) {
    d->sender = std::move(next);
  } else {
    DeferredSenders().push_back({this, std::move(next)});
  }
  hasDeferred_ = true;
}

void TimerSpawn::DropDeferred() {
  if (!hasDeferred_) return;
  hasDeferred_ = false;
  TakeDeferred(this);
}

[[gnu::always_inline]] inline bool TimerSpawn::EndCall() {
  calling_ = false;
  if (!hasDeferred_) [[likely]] return false;
  hasDeferred_ = false;
  sender = TakeDeferred(this);
  return true;
}

// Inlined into the set's step (its hot loop).
[[gnu::always_inline]] inline bool TimerSpawn::Fire() {
  if (!sender) [[unlikely]] throw std::logic_error("timer " + std::to_string(number) + " has no callback");
  calling_ = true;
  try {
    sender(number);
  } catch (...) {
    EndCall();
    throw;
  }
  return EndCall();
}

void TimerSpawn::Update(float deltaTime) {
  if (calling_) {
    engine::Debug::LogError("TimerSpawn: Update called from the timer's callback: ignored");
    return;
  }
  if (interval <= Current) {
    Current = 0;
    ++handCalls_;
    struct Uncount {
      ~Uncount() { --handCalls_; }
    } uncount;
    if (Fire()) return;  // reused: the new timer starts from 0
  }
  Current += deltaTime;
}

void TimerSpawn::Update() { Update(engine::Time::deltaTime()); }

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
  state_->ended = true;
  TimerSpawn* ticking = state_->ticking;
  if (ticking == nullptr) return;
  // Destroyed from a timer callback: the block of the timer under way outlives the set until its
  // tick ends; the block's other timers let their callbacks go now, as the rest of the set does.
  const std::less_equal<const TimerSpawn*> notAfter;
  for (Block& block : blocks_) {
    TimerSpawn* first = block.timers.get();
    if (!notAfter(first, ticking) || !notAfter(ticking, first + block.size - 1)) continue;
    for (std::size_t i = 0; i < block.size; ++i) {
      if (&first[i] == ticking) continue;
      first[i].sender = nullptr;
      first[i].DropDeferred();
    }
    state_->keep = std::move(block.timers);
    return;
  }
}

TimerSpawnHelp::TimerPtr TimerSpawnHelp::Allocate() {
  TimerSpawn* slot = nullptr;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    if (blocks_.empty() || usedInLastBlock_ == blocks_.back().size) {
      const std::size_t size = blocks_.empty() ? kFirstBlock : std::min(blocks_.back().size * 2, kLargestBlock);
      blocks_.push_back(Block{std::make_unique<TimerSpawn[]>(size), size});
      usedInLastBlock_ = 0;
    }
    slot = &blocks_.back().timers[usedInLastBlock_++];
  }
  return TimerPtr(slot, slot->generation_);
}

void TimerSpawnHelp::Release(TimerSpawn& timer) {
  const std::uint32_t generation = timer.generation_ + 1;
  timer = TimerSpawn();  // its callbacks go now
  timer.generation_ = generation;
  free_.push_back(&timer);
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
    timer = Allocate();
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
  if (stepping_) state_->ended = true;
  for (const TimerPtr& timer : Timehelp) {
    if (timer.timer_ == nullptr) continue;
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
  const std::uint32_t slot = timer.slot_;
  timer.slot_ = TimerSpawn::kInactive;
  ++holes_;
  Timehelp[slot] = nullptr;
}

void TimerSpawnHelp::Compact() {
  if (holes_ == 0) return;
  std::size_t out = 0;
  for (std::size_t i = 0; i < Timehelp.size(); ++i) {
    if (Timehelp[i].timer_ == nullptr) continue;
    Timehelp[i].timer_->slot_ = static_cast<std::uint32_t>(out);
    if (out != i) {
      Timehelp[out] = Timehelp[i];
      Timehelp[i] = nullptr;
    }
    ++out;
  }
  Timehelp.resize(out);
  holes_ = 0;
}

void TimerSpawnHelp::ApplyPending() {
  // An addition drops the active timer with the same id (there is at most one: each addition
  // makes it so), then appends.
  for (TimerPtr& timer : mAddtime) {
    if (TimerSpawn* old = active_.Find(timer->number)) {
      Deactivate(*old);
      if (old->removals_ == 0) Release(*old);  // no list names it any more: it leaves the set
    }
    timer->slot_ = static_cast<std::uint32_t>(Timehelp.size());
    timer->activeNumber_ = timer->number;
    active_.Set(timer->number, timer.get());
    Timehelp.push_back(timer);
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

// Only a step's ApplyPending drops active timers, so each stays alive through its tick; should a
// callback destroy the set, its destructor hands the ticking timer to `state.keep`. During the
// ticks only a callback's Clear changes the list (it empties it); that and the set's destruction
// mark the step ended, the one test after a call. A timer that is not due costs the due test and
// the count.
// Holes that ApplyPending left are closed on the way: each timer moves down to `write` before
// its tick (a callback's RemoveTimer finds timers not reached yet at their old place).
template <bool Closing, bool Guarded>
bool TimerSpawnHelp::TickAll(float deltaTime, StepState& state, std::size_t& write) {
  TimerRef* const list = Timehelp.data();
  TimerRef* const end = list + Timehelp.size();
  for (TimerRef* at = list; at < end; ++at) {
    TimerSpawn* timer = at->timer_;
    if constexpr (Closing) {
      if (timer == nullptr) continue;
      TimerRef* to = list + write;
      if (to != at) {
        *to = *at;
        *at = nullptr;
      }
      timer->slot_ = static_cast<std::uint32_t>(write++);
    }
    if constexpr (Guarded) {
      if (timer->calling_) {
        engine::Debug::LogError("TimerSpawn: Update called from the timer's callback: ignored");
        continue;
      }
    }
    // The test of TimerSpawn::Update, NaN included (never due).
    const float current = timer->Current;
    if (!(timer->interval <= current)) [[likely]] {
      timer->Current = current + deltaTime;
      continue;
    }
    timer->Current = 0;
    state.ticking = timer;
    if (!timer->Fire()) timer->Current += deltaTime;
    if (state.ended) [[unlikely]] return state.alive;
  }
  return true;
}

void TimerSpawnHelp::Update() { Update(engine::Time::deltaTime()); }

void TimerSpawnHelp::Update(float deltaTime) {
  if (stepping_) {
    engine::Debug::LogError("TimerSpawnHelp: Update called from a timer callback: ignored");
    return;
  }
  // Nothing active and nothing queued: nothing to tick (most sets, most of the time).
  if (Timehelp.empty() && mAddtime.empty() && mRemove.empty()) return;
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
  state->ended = false;
  std::size_t write = 0;
  // A timer in its callback here was called by hand (TimerSpawn::Update) and its callback asked
  // for this step; such calls end before the step does, so the count holds for the whole step.
  const bool guarded = TimerSpawn::handCalls_ != 0;
  bool alive = true;
  if (holes_ > 0) {
    alive = guarded ? TickAll<true, true>(deltaTime, *state, write)
                    : TickAll<true, false>(deltaTime, *state, write);
  } else {
    alive = guarded ? TickAll<false, true>(deltaTime, *state, write)
                    : TickAll<false, false>(deltaTime, *state, write);
  }
  if (!alive) return;
  // Unless a callback's Clear emptied the list meanwhile (it counts no holes then).
  if (holes_ > 0) {
    Timehelp.resize(write);
    holes_ = 0;
  }
}

}  // namespace TimeManager
