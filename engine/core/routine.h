#pragma once
// Frame-stepped routines: C++20 coroutines run by a ScriptBehaviour (StartCoroutine).
//
//   Routine Blink(Renderer* r) {
//     for (int i = 0; i < 3; ++i) {
//       r->set_enabled(!r->enabled());
//       co_await WaitForSeconds{0.5f};       // scaled game time
//     }
//     co_await NextFrame{};                   // one frame
//     co_await WaitForEndOfFrame{};           // the end of this frame
//     co_await Other();                       // starts Other on the same behaviour, waits for it
//     co_await handle;                        // waits for a routine started before
//     co_await WaitUntil{[] { return ready; }};
//   }
//
// A routine runs at once up to its first wait. Next-frame, seconds and until waits resume in the
// frame's routine stage (after Update), from the next frame on; end-of-frame waits resume in the
// end-of-frame stage (of the same frame when waited before it). A routine waiting for another
// resumes as soon as that one ends or is stopped. An exception escaping a routine ends it and
// is written to the engine log. `Wait` holds any of these waits as one value (script layers
// yield it).

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

class ScriptBehaviour;
class Routine;
class RoutineHandle;

struct NextFrame {};
struct WaitForEndOfFrame {};
struct WaitForSeconds {
  float seconds = 0.0f;
};
struct WaitUntil {
  std::function<bool()> condition;
};

namespace detail {
struct RoutineState;
}

// A started routine (the result of StartCoroutine); null when the start was refused.
class RoutineHandle {
public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::weak_ptr<detail::RoutineState> s) : state_(std::move(s)) {}
  explicit operator bool() const { return !state_.expired(); }
  // True while the routine has not finished and was not stopped.
  bool IsRunning() const;
  bool operator==(const RoutineHandle& o) const {
    return !state_.owner_before(o.state_) && !o.state_.owner_before(state_);
  }
  const std::weak_ptr<detail::RoutineState>& state() const { return state_; }

private:
  std::weak_ptr<detail::RoutineState> state_;
};

// Any wait as one value.
class Wait {
public:
  enum class Kind { NextFrame, Seconds, EndOfFrame, Until, Routine };
  Wait() = default;
  Wait(NextFrame) {}
  Wait(WaitForEndOfFrame) : kind(Kind::EndOfFrame) {}
  Wait(WaitForSeconds w) : kind(Kind::Seconds), seconds(w.seconds) {}
  Wait(WaitUntil w) : kind(Kind::Until), condition(std::move(w.condition)) {}
  Wait(RoutineHandle h) : kind(Kind::Routine), target(std::move(h)) {}

  Kind kind = Kind::NextFrame;
  float seconds = 0.0f;
  std::function<bool()> condition;
  RoutineHandle target;
};

namespace detail {

struct RoutinePromise;

struct RoutineState {
  std::coroutine_handle<RoutinePromise> handle;
  ScriptBehaviour* host = nullptr;
  Wait wait;
  int yieldFrame = 0;
  double resumeAt = 0.0;
  bool running = false;  // inside resume
  bool done = false;     // finished or stopped
  std::vector<std::weak_ptr<RoutineState>> waiters;
  ~RoutineState();
};

struct WaitAwaiter {
  Wait wait;
  RoutineState* state;
  bool await_ready() const noexcept;
  void await_suspend(std::coroutine_handle<>) noexcept;
  void await_resume() const noexcept {}
};

struct RoutinePromise {
  RoutineState* state = nullptr;
  std::exception_ptr error;

  Routine get_return_object();
  std::suspend_always initial_suspend() noexcept { return {}; }
  std::suspend_always final_suspend() noexcept { return {}; }
  void return_void() noexcept {}
  void unhandled_exception() noexcept { error = std::current_exception(); }

  WaitAwaiter await_transform(Wait w) { return WaitAwaiter{std::move(w), state}; }
  WaitAwaiter await_transform(NextFrame w) { return WaitAwaiter{Wait(w), state}; }
  WaitAwaiter await_transform(WaitForEndOfFrame w) { return WaitAwaiter{Wait(w), state}; }
  WaitAwaiter await_transform(WaitForSeconds w) { return WaitAwaiter{Wait(w), state}; }
  WaitAwaiter await_transform(WaitUntil w) { return WaitAwaiter{Wait(std::move(w)), state}; }
  WaitAwaiter await_transform(const RoutineHandle& h) { return WaitAwaiter{Wait(h), state}; }
  // Starts the nested routine on the same behaviour and waits for it.
  WaitAwaiter await_transform(Routine&& nested);
};

// The frame driver's two routine stages.
void RunNextFrameRoutines();
void RunEndOfFrameRoutines();
// Number of routines alive in the process (tests).
std::size_t LiveRoutineCount();
// Stops every routine (engine reset).
void StopEveryRoutine();

}  // namespace detail

// The coroutine type of a routine. Until it is started it owns its (suspended) frame.
class Routine {
public:
  using promise_type = detail::RoutinePromise;
  Routine() = default;
  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      Release();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { Release(); }
  explicit operator bool() const { return static_cast<bool>(h_); }

  // Engine internal: hands the frame over to a starting routine state.
  std::coroutine_handle<detail::RoutinePromise> TakeHandle() { return std::exchange(h_, {}); }

private:
  friend struct detail::RoutinePromise;
  explicit Routine(std::coroutine_handle<detail::RoutinePromise> h) : h_(h) {}
  void Release() {
    if (h_) h_.destroy();
    h_ = {};
  }
  std::coroutine_handle<detail::RoutinePromise> h_;
};

inline Routine detail::RoutinePromise::get_return_object() {
  return Routine(std::coroutine_handle<RoutinePromise>::from_promise(*this));
}

}  // namespace engine
