#include "engine/core/frame_driver.h"

#include <algorithm>
#include <array>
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
  std::shared_ptr<std::function<void()>> fn;
};

constexpr std::size_t kStageCount = static_cast<std::size_t>(FrameStage::EndOfFrame) + 1;

struct DriverState {
  std::array<std::vector<Callback>, kStageCount> stages;
  std::vector<Callback> quitHooks;
  std::vector<std::weak_ptr<ScriptBehaviour>> behaviours;
  std::uint64_t nextToken = 1;
  bool inFrame = false;
  bool shutDown = false;
  double lastRealtime = -1.0;
};

DriverState& D() {
  static DriverState state;
  return state;
}

void RunCallbacks(const std::vector<Callback>& list) {
  std::vector<std::shared_ptr<std::function<void()>>> snapshot;
  snapshot.reserve(list.size());
  for (const auto& c : list) snapshot.push_back(c.fn);
  for (const auto& fn : snapshot) detail::Guarded([&] { (*fn)(); });
}

void RunStage(FrameStage stage) { RunCallbacks(D().stages[static_cast<std::size_t>(stage)]); }

// The registered behaviours in update order, owning for the duration of a pass.
std::vector<std::shared_ptr<ScriptBehaviour>> Snapshot() {
  auto& list = D().behaviours;
  std::vector<std::shared_ptr<ScriptBehaviour>> out;
  out.reserve(list.size());
  std::size_t keep = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto b = list[i].lock();
    if (!b || b->IsDestroyed()) continue;
    list[keep++] = list[i];
    out.push_back(std::move(b));
  }
  list.resize(keep);
  return out;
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
  D().behaviours.push_back(std::static_pointer_cast<ScriptBehaviour>(behaviour->shared_from_this()));
}

void FrameDriver::UnregisterBehaviour(ScriptBehaviour* behaviour) {
  // The entry is dropped by the next snapshot; the flag keeps it from running before that.
  behaviour->registered_ = false;
}

void FrameDriver::RunPendingStarts() {
  for (const auto& b : Snapshot()) {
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
  for (const auto& b : Snapshot()) {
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
      {token, std::make_shared<std::function<void()>>(std::move(callback))});
  return token;
}

void FrameDriver::RemoveStage(std::uint64_t token) {
  for (auto& list : D().stages)
    list.erase(std::remove_if(list.begin(), list.end(), [token](const Callback& c) { return c.token == token; }),
               list.end());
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
  D().quitHooks.push_back({token, std::make_shared<std::function<void()>>(std::move(hook))});
  return token;
}

void FrameDriver::RemoveQuitHook(std::uint64_t token) {
  auto& list = D().quitHooks;
  list.erase(std::remove_if(list.begin(), list.end(), [token](const Callback& c) { return c.token == token; }),
             list.end());
}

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
