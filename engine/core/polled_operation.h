#pragma once
// An operation polled once per firing of a hook (in practice GameLoop::onUpdate) that completes
// a task when it is done. The awaited loaders, requests and downloads are built on it:
//
//   engine::PolledOperation<std::shared_ptr<AssetBundle>> op;
//   auto task = op.Start(GameLoop::onUpdate, [request]() -> std::optional<std::shared_ptr<AssetBundle>> {
//     if (!request->isDone()) return std::nullopt;  // not yet: asked again at the next firing
//     return request->assetBundle();
//   });
//
// Each firing calls the poll function. No value (false for PolledOperation<void>) means "not
// yet". When it answers, the operation first leaves the hook and then completes the task with
// the answer; when it throws, it leaves the hook and faults the task with the exception, so no
// failure reaches the hook. The task's continuations run inside that firing and may destroy the
// operation's owner: nothing of the operation is touched after the completion.
//
// Stop() (and the destructor) leave the hook without completing the task. Leaving is safe at any
// moment, also while the hook fires (from the poll itself, a continuation or another callback of
// the same firing): the entry that the firing still holds finds the operation gone and does
// nothing. Joining during a firing takes effect from the next firing (the hook's rule), so an
// operation started from a continuation polls first at the next firing.
//
// Main thread only. Neither copyable nor movable: the hook's entry refers to it.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "engine/core/delegate.h"
#include "engine/core/task.h"

namespace engine {

namespace detail {
template <class T>
struct PollAnswer {
  using type = std::optional<T>;
};
template <>
struct PollAnswer<void> {
  using type = bool;
};
}  // namespace detail

template <class T = void>
class PolledOperation {
public:
  using Hook = ActionList<>;
  using Answer = typename detail::PollAnswer<T>::type;
  using Poll = std::function<Answer()>;

  PolledOperation() = default;
  ~PolledOperation() { Stop(); }
  PolledOperation(const PolledOperation&) = delete;
  PolledOperation& operator=(const PolledOperation&) = delete;

  // Joins the hook with nothing to poll yet: firings do nothing until Start. For owners that
  // attach on construction. Joining another hook leaves the first one.
  void Attach(Hook& hook) {
    if (entry_ && hook_ == &hook) return;
    Leave();
    entry_ = std::make_shared<Entry>(this);
    hook_ = &hook;
    hook.Attach(Delegate<>::FromTarget(entry_));
  }

  // Polls `poll` from each firing of `hook` from now on and returns a fresh task. An operation
  // still running is replaced: its task never completes. An empty poll function faults the task.
  Task<T> Start(Hook& hook, Poll poll) {
    TaskCompletionSource<T> source;
    Task<T> task = source.GetTask();
    if (!poll) {
      Stop();
      source.TrySetException(std::make_exception_ptr(std::invalid_argument("PolledOperation: no poll function")));
      return task;
    }
    poll_ = std::make_shared<Poll>(std::move(poll));
    source_.emplace(std::move(source));
    Attach(hook);
    return task;
  }

  // Leaves the hook; the task of a running operation never completes.
  void Stop() {
    Leave();
    poll_.reset();
    source_.reset();
  }

  // On the hook (started, or attached and waiting for Start).
  bool attached() const { return entry_ != nullptr; }
  // Started and not completed yet.
  bool running() const { return source_.has_value(); }

private:
  // The hook's entry. The firing's snapshot keeps it alive; `owner` is cleared when the
  // operation leaves, so a late call does nothing.
  struct Entry final : Delegate<>::Target {
    explicit Entry(PolledOperation* o) : owner(o) {}
    void Invoke() override {
      if (owner != nullptr) owner->Step(*this);
    }
    bool Equals(const Delegate<>::Target& other) const override { return this == &other; }
    PolledOperation* owner;
  };

  void Leave() {
    if (!entry_) return;
    entry_->owner = nullptr;
    std::shared_ptr<Entry> entry = std::move(entry_);
    Hook* hook = std::exchange(hook_, nullptr);
    hook->Detach(Delegate<>::FromTarget(std::move(entry)));
  }

  void Step(Entry& entry) {
    if (!poll_ || !source_) return;
    // The poll may stop or destroy this operation: it runs from a reference of its own, and
    // `entry.owner` tells afterwards whether the operation is still there.
    std::shared_ptr<Poll> poll = poll_;
    Answer answer{};
    std::exception_ptr failure;
    try {
      answer = (*poll)();
    } catch (...) {
      failure = std::current_exception();
    }
    if (entry.owner != this || !source_) return;
    if (!failure && !answer) return;
    TaskCompletionSource<T> source = std::move(*source_);
    Stop();
    if (failure) {
      source.TrySetException(std::move(failure));
    } else if constexpr (std::is_void_v<T>) {
      source.TrySetResult();
    } else {
      source.TrySetResult(std::move(*answer));
    }
  }

  std::shared_ptr<Entry> entry_;
  Hook* hook_ = nullptr;
  std::shared_ptr<Poll> poll_;
  std::optional<TaskCompletionSource<T>> source_;
};

}  // namespace engine
