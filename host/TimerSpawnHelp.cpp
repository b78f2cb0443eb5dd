#include "host/TimerSpawnHelp.h"

#include <algorithm>
#include <chrono>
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
  sender = std::move(sender_);
  Current = 0;
  ++resets_;
}

void TimerSpawn::Update(float deltaTime) {
  if (calling_) {
    engine::Debug::LogError("TimerSpawn: Update called from the timer's callback: ignored");
    return;
  }
  if (interval <= Current) {
    Current = 0;
    if (!sender) throw std::logic_error("timer " + std::to_string(number) + " has no callback");
    // The callback may reuse this very timer (Clear then AddTimer), which would replace the
    // function while it runs; run it from a local and put it back unless it was replaced.
    Sender running = std::move(sender);
    sender = nullptr;
    const unsigned resets = resets_;
    calling_ = true;
    struct Restore {
      TimerSpawn& timer;
      Sender& running;
      unsigned resets;
      ~Restore() {
        timer.calling_ = false;
        if (timer.resets_ == resets) timer.sender = std::move(running);
      }
    } restore{*this, running, resets};
    running(number);
    if (resets_ != resets) return;  // reused: the new timer starts from 0
  }
  Current += deltaTime;
}

void TimerSpawn::Update() { Update(engine::Time::deltaTime()); }

float TimerSpawn::GetTimeStamp() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch()).count();
  return static_cast<float>(static_cast<double>(ms) * 0.001);
}

TimerSpawnHelp::TimerSpawnHelp() : alive_(std::make_shared<bool>(true)) {}

TimerSpawnHelp::~TimerSpawnHelp() { *alive_ = false; }

void TimerSpawnHelp::AddTimer(float interval, int number, TimerSpawn::Sender sender) {
  TimerPtr timer;
  if (!ObjectPool.empty()) {
    timer = ObjectPool.front();
    ObjectPool.erase(ObjectPool.begin());
    // A timer pooled by Clear may still be queued for removal; that removal belongs to its old
    // life and must not take the new timer out.
    std::erase(mRemove, timer);
  } else {
    timer = std::make_shared<TimerSpawn>();
  }
  timer->Reset(interval, number, std::move(sender));
  mAddtime.push_back(std::move(timer));
}

void TimerSpawnHelp::RemoveTimer(int number) {
  auto it = std::find_if(Timehelp.begin(), Timehelp.end(),
                         [number](const TimerPtr& t) { return t->number == number; });
  if (it != Timehelp.end()) mRemove.push_back(*it);
}

void TimerSpawnHelp::Pool(std::vector<TimerPtr>& pool, const TimerPtr& timer) {
  std::erase(pool, timer);
  pool.push_back(timer);
}

void TimerSpawnHelp::Clear() {
  for (const TimerPtr& timer : Timehelp) Pool(ObjectPool, timer);
  Timehelp.clear();
}

void TimerSpawnHelp::ApplyPending() {
  const std::size_t adds = mAddtime.size();
  for (std::size_t i = 0; i < adds; ++i) {
    TimerPtr timer = mAddtime[i];
    std::erase_if(Timehelp, [&](const TimerPtr& t) { return t->number == timer->number; });
    Timehelp.push_back(std::move(timer));
  }
  mAddtime.clear();

  for (const TimerPtr& timer : mRemove) {
    auto it = std::find(Timehelp.begin(), Timehelp.end(), timer);
    if (it != Timehelp.end()) Timehelp.erase(it);
    Pool(ObjectPool, timer);
    timer->Reset(0, 0, nullptr);
  }
  mRemove.clear();
}

void TimerSpawnHelp::Update() { Update(engine::Time::deltaTime()); }

void TimerSpawnHelp::Update(float deltaTime) {
  if (stepping_) {
    engine::Debug::LogError("TimerSpawnHelp: Update called from a timer callback: ignored");
    return;
  }
  std::shared_ptr<bool> alive = alive_;
  stepping_ = true;
  // Ends the step however it ends (a callback may throw or destroy the set).
  struct EndStep {
    TimerSpawnHelp* set;
    const std::shared_ptr<bool>& alive;
    ~EndStep() {
      if (*alive) set->stepping_ = false;
    }
  } endStep{this, alive};
  ApplyPending();
  // The length is re-read before each timer, so a Clear from a callback ends the loop.
  for (std::size_t i = 0; i < Timehelp.size(); ++i) {
    TimerPtr timer = Timehelp[i];  // stays alive even if a callback drops it from the set
    timer->Update(deltaTime);
    if (!*alive) return;
  }
}

}  // namespace TimeManager
