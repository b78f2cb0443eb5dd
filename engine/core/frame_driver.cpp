#include "engine/core/frame_driver.h"

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/game_object.h"
#include "engine/core/lifecycle.h"
#include "engine/core/log.h"
#include "engine/core/routine.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"

namespace engine {
namespace {

struct Callback {
  std::uint64_t token;
  // On the heap: the list may grow (and move its entries) while the callable runs.
  std::shared_ptr<std::function<void()>> fn;
  bool removed = false;
};

constexpr std::size_t kStageCount = static_cast<std::size_t>(FrameStage::EndOfFrame) + 1;

struct DriverState {
  std::array<std::vector<Callback>, kStageCount> stages;
  std::vector<Callback> quitHooks;
  // The object beside its reference (read only while the reference has not expired), and what a
  // pass can tell without reading it: its messages (fixed by its type) and whether it was seen
  // started (for good).
  struct Registered {
    std::weak_ptr<ScriptBehaviour> ref;
    ScriptBehaviour* raw;
    std::uint8_t messages;
    bool started;
  };
  std::vector<Registered> behaviours;
  // Entries of expired or destroyed behaviours are dropped by the next pass after an
  // unregistration, and by every 64th pass in any case.
  bool pruneDue = false;
  std::uint64_t passes = 0;
  // Callback passes running (any list); removals meanwhile only mark the entry.
  int callbackPasses = 0;
  bool removedDuringPass = false;
  // One owning buffer per nesting depth of behaviour passes, reused frame after frame.
  std::deque<std::vector<std::shared_ptr<ScriptBehaviour>>> behaviourBuffers;
  std::size_t behaviourPasses = 0;
  std::uint64_t nextToken = 1;
  bool inFrame = false;
  bool shutDown = false;
  double lastRealtime = -1.0;
};

DriverState& D() {
  static DriverState state;
  return state;
}

void DropRemoved(std::vector<Callback>& list) {
  list.erase(std::remove_if(list.begin(), list.end(), [](const Callback& c) { return c.removed; }), list.end());
}

// Removes the entry with the token; during a pass only marks it (a pass may be running it).
bool RemoveCallback(std::vector<Callback>& list, std::uint64_t token) {
  auto it = std::find_if(list.begin(), list.end(), [token](const Callback& c) { return c.token == token; });
  if (it == list.end() || it->removed) return false;
  if (D().callbackPasses > 0) {
    it->removed = true;
    D().removedDuringPass = true;
  } else {
    list.erase(it);
  }
  return true;
}

// Runs the entries present when the pass began, by index (the list may grow meanwhile), less
// those removed meanwhile. Marked entries are dropped when the outermost pass ends.
void RunCallbacks(std::vector<Callback>& list) {
  struct PassScope {
    PassScope() { ++D().callbackPasses; }
    ~PassScope() {
      DriverState& d = D();
      if (--d.callbackPasses > 0 || !d.removedDuringPass) return;
      d.removedDuringPass = false;
      for (auto& stage : d.stages) DropRemoved(stage);
      DropRemoved(d.quitHooks);
    }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;
  } scope;
  const std::size_t end = list.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (list[i].removed) continue;
    std::function<void()>* fn = list[i].fn.get();
    detail::Guarded([fn] { (*fn)(); });
  }
}

void RunStage(FrameStage stage) { RunCallbacks(D().stages[static_cast<std::size_t>(stage)]); }

// The registered behaviours in update order that the pass may reach, owning for the duration of
// a pass: `wanted` tells from the entry alone whether the pass can concern it (those it cannot
// are left without reading the object or taking a reference), `take` from the live object. The
// buffer is the one of the pass's nesting depth (a message may start another pass, e.g. by
// pausing the application), kept between frames; ending the pass releases the references.
class BehaviourPass {
public:
  using Registered = DriverState::Registered;
  template <class Wanted, class Take>
  BehaviourPass(Wanted wanted, Take take) : depth_(D().behaviourPasses++) {
    DriverState& d = D();
    if (d.behaviourBuffers.size() <= depth_) d.behaviourBuffers.emplace_back();
    auto& out = d.behaviourBuffers[depth_];
    auto& list = d.behaviours;
    const bool prune = d.pruneDue || (++d.passes & 63u) == 0;
    if (prune) d.pruneDue = false;
    std::size_t keep = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const bool want = wanted(list[i]);
      // Not expired: the object is still there (one thread), so it may be read.
      const bool dead = (want || prune) && (list[i].ref.expired() || list[i].raw->IsDestroyed());
      Registered* e = &list[i];
      if (prune) {
        if (dead) continue;
        if (keep != i) list[keep] = std::move(list[i]);
        e = &list[keep++];
      }
      if (want && !dead && take(*e)) out.push_back(std::static_pointer_cast<ScriptBehaviour>(e->raw->shared_from_this()));
    }
    if (prune) list.resize(keep);
  }
  ~BehaviourPass() {
    DriverState& d = D();
    d.behaviourBuffers[depth_].clear();
    --d.behaviourPasses;
  }
  BehaviourPass(const BehaviourPass&) = delete;
  BehaviourPass& operator=(const BehaviourPass&) = delete;

  auto begin() const { return D().behaviourBuffers[depth_].cbegin(); }
  auto end() const { return D().behaviourBuffers[depth_].cend(); }

private:
  std::size_t depth_;
};

BehaviourPass Snapshot() {
  return BehaviourPass([](const BehaviourPass::Registered&) { return true; },
                       [](const BehaviourPass::Registered&) { return true; });
}

struct FrameScope {
  FrameScope() { D().inFrame = true; }
  ~FrameScope() { D().inFrame = false; }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;
};

}  // namespace

void FrameDriver::RegisterBehaviour(ScriptBehaviour* behaviour) {
  if (behaviour->registered_) return;
  behaviour->registered_ = true;
  D().behaviours.push_back({std::static_pointer_cast<ScriptBehaviour>(behaviour->shared_from_this()), behaviour,
                            behaviour->messages_, false});
}

void FrameDriver::UnregisterBehaviour(ScriptBehaviour* behaviour) {
  // The entry is dropped by the next snapshot; the flag keeps it from running before that.
  behaviour->registered_ = false;
  D().pruneDue = true;
}

void FrameDriver::RunPendingStarts() {
  // A behaviour once started never starts again.
  BehaviourPass pending([](const BehaviourPass::Registered& e) { return !e.started; },
                        [](BehaviourPass::Registered& e) {
                          if (e.raw->started_) e.started = true;
                          return !e.started;
                        });
  for (const auto& b : pending) {
    if (b->registered_ && b->isActiveAndEnabled() && !b->started_) {
      b->started_ = true;
      detail::Guarded([&] { b->Start(); });
    }
  }
}

void FrameDriver::RunBehaviours(Message message) {
  std::uint8_t bit = message == Message::FixedUpdate ? ScriptBehaviour::kFixedUpdate
                     : message == Message::Update    ? ScriptBehaviour::kUpdate
                                                     : ScriptBehaviour::kLateUpdate;
  BehaviourPass pass([bit](const BehaviourPass::Registered& e) { return (e.messages & bit) != 0; },
                     [](const BehaviourPass::Registered&) { return true; });
  for (const auto& b : pass) {
    // Checked at call time: an earlier behaviour may have disabled or destroyed this one.
    if (!b->registered_ || !b->isActiveAndEnabled() || !b->started_ || (b->messages_ & bit) == 0) continue;
    detail::Guarded([&] {
      switch (message) {
        case Message::FixedUpdate: b->FixedUpdate(); break;
        case Message::Update: b->Update(); break;
        case Message::LateUpdate: b->LateUpdate(); break;
      }
    });
  }
}

void FrameDriver::Step(float unscaledDeltaSeconds) {
  DriverState& d = D();
  if (d.inFrame) {
    Debug::LogError("FrameDriver.Step called during a frame: ignored");
    return;
  }
  FrameScope scope;
  Time::BeginFrame(unscaledDeltaSeconds);
  d.lastRealtime = Time::realtimeSinceStartupAsDouble();

  // 1 input
  RunStage(FrameStage::Input);
  RunStage(FrameStage::Network);

  // 2 fixed steps: the fixed clock catches up with the game clock.
  while (Time::fixedTimeAsDouble() + Time::fixedDeltaTime() <= Time::timeAsDouble() + 1e-6) {
    RunPendingStarts();
    Time::BeginFixedStep();
    RunBehaviours(Message::FixedUpdate);
    RunStage(FrameStage::Physics);
    RunStage(FrameStage::Triggers);
    Time::EndFixedStep();
  }

  // 3 Update
  RunPendingStarts();
  RunBehaviours(Message::Update);

  // 4 routines waiting for the next frame
  detail::RunNextFrameRoutines();

  // 5 animation
  RunStage(FrameStage::Animation);

  // 6 LateUpdate, then tweens
  RunBehaviours(Message::LateUpdate);
  RunStage(FrameStage::Tweens);

  // 7 rendering state
  RunStage(FrameStage::Render);

  // 8 end of frame
  detail::RunEndOfFrameRoutines();
  RunStage(FrameStage::EndOfFrame);
  ObjectLifetime::EndOfFrame();
  SceneManager::AdvanceAsyncLoads();
  ObjectLifetime::EndOfFrame();
}

void FrameDriver::StepRealtime() {
  double now = Time::realtimeSinceStartupAsDouble();
  double last = D().lastRealtime < 0.0 ? now : D().lastRealtime;
  Step(static_cast<float>(std::max(0.0, now - last)));
}

std::uint64_t FrameDriver::AddStage(FrameStage stage, std::function<void()> callback) {
  std::uint64_t token = D().nextToken++;
  D().stages[static_cast<std::size_t>(stage)].push_back(
      {token, std::make_shared<std::function<void()>>(std::move(callback)), false});
  return token;
}

void FrameDriver::RemoveStage(std::uint64_t token) {
  for (auto& list : D().stages)
    if (RemoveCallback(list, token)) return;
}

void FrameDriver::SetApplicationFocus(bool hasFocus) {
  Application::SetFocusState(hasFocus);
  for (const auto& b : Snapshot())
    if (b->registered_ && b->isActiveAndEnabled()) detail::Guarded([&] { b->OnApplicationFocus(hasFocus); });
}

void FrameDriver::SetApplicationPause(bool paused) {
  Application::SetPauseState(paused);
  for (const auto& b : Snapshot())
    if (b->registered_ && b->isActiveAndEnabled()) detail::Guarded([&] { b->OnApplicationPause(paused); });
}

void FrameDriver::Shutdown() {
  DriverState& d = D();
  if (d.shutDown) return;
  d.shutDown = true;
  for (const auto& b : Snapshot())
    if (b->registered_) detail::Guarded([&] { b->OnApplicationQuit(); });
  RunCallbacks(d.quitHooks);
  SceneManager::UnloadEverything();
  ObjectLifetime::EndOfFrame();
}

std::uint64_t FrameDriver::AddQuitHook(std::function<void()> hook) {
  std::uint64_t token = D().nextToken++;
  D().quitHooks.push_back({token, std::make_shared<std::function<void()>>(std::move(hook)), false});
  return token;
}

void FrameDriver::RemoveQuitHook(std::uint64_t token) { RemoveCallback(D().quitHooks, token); }

bool FrameDriver::inFrame() { return D().inFrame; }

void FrameDriver::Reset() {
  DriverState& d = D();
  SceneManager::UnloadEverything();
  detail::StopEveryRoutine();
  ObjectLifetime::ClearPending();
  d.behaviours.clear();
  d.inFrame = false;
  d.shutDown = false;
  d.lastRealtime = -1.0;
}

}  // namespace engine
