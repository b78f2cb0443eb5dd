#pragma once
// Single-threaded awaitable tasks.
//
// `Task<T>` is the result of an asynchronous operation: it can be polled (`IsCompleted`,
// `Result`), given a continuation (`ContinueWith`) or awaited with `co_await` from a coroutine
// that itself returns a `Task`. Coroutines returning `Task` start at once and run until their first
// suspension, like the asynchronous methods of the scripts' host language. A
// `TaskCompletionSource<T>` completes its task from outside; completing runs every continuation
// right there, on the completing thread (in practice: inside the per-frame hook's firing).
//
// A continuation given to `ContinueWith` that throws does not reach whoever completed the task
// (nor the caller of `ContinueWith` when the task had already completed): the exception is
// written to the engine log as an exception entry ("Task: a continuation failed: <what>", with
// the script traceback of a ScriptError as its stack trace) and the remaining continuations
// still run. The completer cannot know who waits, so a failing waiter is the waiter's fault.
// Coroutines awaiting the task keep their own rule: their exceptions fault their own task.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/script_error.h"

namespace engine {

namespace detail {

// Runs one continuation; what it throws goes to the engine log.
inline void RunContinuation(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    Debug::LogException(std::string("Task: a continuation failed: ") + e.what(), StackTraceOf(e));
  } catch (...) {
    Debug::LogException("Task: a continuation failed: unknown exception");
  }
}

struct TaskStateBase {
  bool done = false;
  std::exception_ptr error;
  std::vector<std::function<void()>> continuations;

  void Finish() {
    done = true;
    auto pending = std::move(continuations);
    continuations.clear();
    for (auto& run : pending) RunContinuation(run);
  }
};

template <class T>
struct TaskState : TaskStateBase {
  std::optional<T> value;
};

template <>
struct TaskState<void> : TaskStateBase {};

}  // namespace detail

template <class T = void>
class Task {
public:
  using State = detail::TaskState<T>;

  Task() = default;
  explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}

  bool Valid() const { return state_ != nullptr; }
  bool IsCompleted() const { return state_ && state_->done; }
  bool IsFaulted() const { return IsCompleted() && state_->error != nullptr; }
  std::exception_ptr Exception() const { return state_ ? state_->error : nullptr; }

  // The value, or the task's exception rethrown. Fails when the task has not completed.
  T Result() const {
    if (!IsCompleted()) throw std::logic_error("task has not completed");
    if (state_->error) std::rethrow_exception(state_->error);
    if constexpr (!std::is_void_v<T>) return *state_->value;
  }

  // Runs fn once the task completes; at once when it already has. An exception from fn is
  // logged, never thrown (see the top of this file).
  void ContinueWith(std::function<void()> fn) const {
    if (!state_ || !fn) return;
    if (state_->done) {
      detail::RunContinuation(fn);
      return;
    }
    state_->continuations.push_back(std::move(fn));
  }

  // Awaiting.
  bool await_ready() const noexcept { return !state_ || state_->done; }
  void await_suspend(std::coroutine_handle<> h) const {
    state_->continuations.push_back([h] { h.resume(); });
  }
  T await_resume() const {
    if (!state_) throw std::logic_error("awaited an empty task");
    if (state_->error) std::rethrow_exception(state_->error);
    if constexpr (!std::is_void_v<T>) return *state_->value;
  }

  struct promise_type;

private:
  std::shared_ptr<State> state_;
};

namespace detail {

// The frame is destroyed before the continuations run, so a coroutine's locals (loaders attached
// to hooks, for instance) are gone by the time its awaiter goes on.
template <class T>
struct FinalAwaiter {
  std::shared_ptr<TaskState<T>> state;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) noexcept {
    auto keep = std::move(state);
    h.destroy();
    keep->Finish();
  }
  void await_resume() const noexcept {}
};

template <class T>
struct PromiseBase {
  std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();
  Task<T> get_return_object() { return Task<T>(state); }
  std::suspend_never initial_suspend() const noexcept { return {}; }
  FinalAwaiter<T> final_suspend() noexcept { return FinalAwaiter<T>{state}; }
  void unhandled_exception() { state->error = std::current_exception(); }
};

}  // namespace detail

template <class T>
struct Task<T>::promise_type : detail::PromiseBase<T> {
  template <class U>
  void return_value(U&& v) {
    this->state->value.emplace(std::forward<U>(v));
  }
};

template <>
struct Task<void>::promise_type : detail::PromiseBase<void> {
  void return_void() {}
};

template <class T = void>
class TaskCompletionSource {
public:
  TaskCompletionSource() : state_(std::make_shared<detail::TaskState<T>>()) {}

  Task<T> GetTask() const { return Task<T>(state_); }

  // Each completes the task once; later calls return false and change nothing.
  template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>>
  bool TrySetResult(U value) {
    if (state_->done) return false;
    state_->value.emplace(std::move(value));
    state_->Finish();
    return true;
  }
  template <class U = T, class = std::enable_if_t<std::is_void_v<U>>>
  bool TrySetResult() {
    if (state_->done) return false;
    state_->Finish();
    return true;
  }
  bool TrySetException(std::exception_ptr error) {
    if (state_->done) return false;
    state_->error = std::move(error);
    state_->Finish();
    return true;
  }

private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

// A task that has already completed.
inline Task<void> CompletedTask() {
  TaskCompletionSource<void> tcs;
  tcs.TrySetResult();
  return tcs.GetTask();
}

}  // namespace engine
