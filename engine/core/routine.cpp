/*
 * Steps coroutines through the frame. StartRoutine lists a state and resumes it up to its first
 * wait, WaitAwaiter records on the state what it waits for, and the two stage functions resume
 * those that are due. Finish is the shared end for routines that return, throw or are stopped: it
 * unlinks the state and resumes its waiters.
 */
#include "engine/core/routine.h"

#include <algorithm>
#include <string>

#include "engine/core/behaviour.h"
#include "engine/core/game_object.h"
#include "engine/core/lifecycle.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "engine/core/time.h"

namespace engine {
namespace detail {
namespace {

// Scaled-time waits tolerate float sums (ten steps of 0.1 make one second).
constexpr double kTimeSlack = 1e-5;

std::vector<std::shared_ptr<RoutineState>>& All() {
  static std::vector<std::shared_ptr<RoutineState>> all;
  return all;
}

void Remove(std::vector<std::shared_ptr<RoutineState>>& list, const RoutineState* st) {
  list.erase(std::remove_if(list.begin(), list.end(), [st](const auto& p) { return p.get() == st; }), list.end());
}

// A frame cannot be destroyed while its own code is executing, as when a routine stops itself. It
// is then left alone, and Resume calls Finish again once control comes back.
void DestroyFrame(RoutineState* st) {
  if (st->handle && !st->running) {
    st->handle.destroy();
    st->handle = {};
  }
}

void Resume(const std::shared_ptr<RoutineState>& st);

// Ends a routine (finished or stopped) and lets the routines waiting for it go on.
void Finish(const std::shared_ptr<RoutineState>& st) {
  st->done = true;
  DestroyFrame(st.get());
  std::vector<std::weak_ptr<RoutineState>> waiters;
  // Swapped out first, because a resumed waiter can run arbitrary code, and a second Finish must
  // find no one left to wake.
  waiters.swap(st->waiters);
  if (st->host != nullptr) Remove(st->host->routines_for_engine(), st.get());
  st->host = nullptr;
  Remove(All(), st.get());
  for (auto& w : waiters)
    if (auto waiter = w.lock(); waiter && !waiter->done && waiter->wait.kind == Wait::Kind::Routine) Resume(waiter);
}

// Pass a pointer held outside All() and the host's list: Finish erases from both, which would
// invalidate a reference into either.
void Resume(const std::shared_ptr<RoutineState>& st) {
  if (st->done || st->running || !st->handle) return;
  st->running = true;
  st->handle.resume();
  st->running = false;
  RoutinePromise& promise = st->handle.promise();
  if (promise.error) {
    try {
      std::rethrow_exception(promise.error);
    } catch (const std::exception& e) {
      Debug::LogException(e.what(), StackTraceOf(e));
    } catch (...) {
      Debug::LogException("unknown exception in a routine");
    }
    promise.error = nullptr;
    Finish(st);
  } else if (st->handle.done() || st->done) {
    Finish(st);
  }
}

bool DueNextFrame(RoutineState& st) {
  // A routine that waits in frame 10 is due in frame 11 at the earliest, even with a wait of 0
  // seconds.
  if (Time::frameCount() <= st.yieldFrame) return false;
  switch (st.wait.kind) {
    case Wait::Kind::NextFrame: return true;
    case Wait::Kind::Seconds: return Time::timeAsDouble() + kTimeSlack >= st.resumeAt;
    case Wait::Kind::Until: {
      bool ready = false;
      // Cleared only after the condition has returned, so it stays true when the condition throws.
      bool failed = true;
      Guarded([&] {
        ready = !st.wait.condition || st.wait.condition();
        failed = false;
      });
      return ready || failed;  // a failing condition ends the wait rather than spinning forever
    }
    // End-of-frame waits belong to RunEndOfFrameRoutines, and waits for a routine are ended by
    // Finish.
    default: return false;
  }
}

}  // namespace

RoutineState::~RoutineState() {
  if (handle) handle.destroy();
}

bool WaitAwaiter::await_ready() const noexcept {
  // A routine stopped from inside must still suspend here, so that Resume regains control and can
  // destroy the frame.
  if (state == nullptr || state->done) return false;
  if (wait.kind == Wait::Kind::Routine) return !wait.target.IsRunning();
  return false;
}

void WaitAwaiter::await_suspend(std::coroutine_handle<>) noexcept {
  if (state == nullptr) return;
  state->wait = wait;
  state->yieldFrame = Time::frameCount();
  state->resumeAt = Time::timeAsDouble() + wait.seconds;
  if (wait.kind == Wait::Kind::Routine) {
    if (auto target = wait.target.state().lock()) {
      // The promise holds only a raw pointer, so the owning pointer is looked up to register a
      // weak one.
      for (auto& self : All())
        if (self.get() == state) target->waiters.push_back(self);
    }
  }
}

WaitAwaiter RoutinePromise::await_transform(Routine&& nested) {
  RoutineHandle h;
  if (state != nullptr && state->host != nullptr) h = state->host->StartCoroutine(std::move(nested));
  return WaitAwaiter{Wait(h), state};
}

void RunNextFrameRoutines() {
  // A resumed routine can start or stop others and so change All(). The copy keeps the loop valid
  // and the states alive.
  std::vector<std::shared_ptr<RoutineState>> snapshot = All();
  for (const auto& st : snapshot)
    if (!st->done && !st->running && DueNextFrame(*st)) Resume(st);
}

void RunEndOfFrameRoutines() {
  // Chosen before any is resumed, so a routine that waits for the end of frame in a loop runs once
  // per frame.
  std::vector<std::shared_ptr<RoutineState>> snapshot;
  for (const auto& st : All())
    if (st->wait.kind == Wait::Kind::EndOfFrame) snapshot.push_back(st);
  for (const auto& st : snapshot)
    if (!st->done && !st->running && st->wait.kind == Wait::Kind::EndOfFrame) Resume(st);
}

std::size_t LiveRoutineCount() { return All().size(); }

void StopEveryRoutine() {
  std::vector<std::shared_ptr<RoutineState>> all = All();
  for (const auto& st : all) {
    st->done = true;
    // Unlike in Finish, waiters are dropped without being resumed, since they are being stopped
    // too.
    st->waiters.clear();
    DestroyFrame(st.get());
    if (st->host != nullptr) Remove(st->host->routines_for_engine(), st.get());
  }
  All().clear();
}

void StartRoutine(const std::shared_ptr<RoutineState>& st) {
  // Listed before the first resume, because await_suspend searches All() for the routine at its
  // first wait.
  All().push_back(st);
  Resume(st);
}

void StopRoutine(const std::shared_ptr<RoutineState>& st) {
  if (st->done) return;
  Finish(st);
}

}  // namespace detail

bool RoutineHandle::IsRunning() const {
  auto st = state_.lock();
  return st && !st->done;
}

}  // namespace engine
