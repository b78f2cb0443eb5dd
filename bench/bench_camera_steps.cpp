// One frame of the driver with a camera script of 20 side-by-side steps running on the rig (moves,
// turns, look-ats and waits, long enough never to end), beside the same frame of the same scene
// with no camera script, in the same run. Heap allocations per frame are counted for both, and
// each figure is also given as a share of a 60 fps frame (16.7 ms).

#include <benchmark/benchmark.h>

#include "battle/FightManager.h"
#include "bench/counting_new.h"
#include "bench/ratio_reporter.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "host/GameRoot.h"
#include "presentation/CameraCtrl.h"
#include "presentation/CameraSteps.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kLong = 1.0e6f;  // seconds: the steps go on for the whole run

void Make(bool script) {
  GameRoot::Start();
  GameRoot::ResetWorld();
  engine::GameObject* root = engine::GameObject::Create("CameraRoot");
  engine::GameObject* eye = engine::GameObject::Create("Camera");
  eye->set_tag("MainCamera");
  eye->transform()->SetParent(root->transform(), false);
  eye->AddComponent<engine::Camera>();
  root->AddComponent<CameraCtrl>();
  engine::GameObject* target = engine::GameObject::Create("Target");
  target->transform()->set_position(engine::Vector3(10.0f, 2.0f, 5.0f));
  FightManager* fm = FightManager::GetInstance();
  if (script) {
    namespace steps = FightManagerSteps;
    for (int i = 0; i < 5; ++i) {
      steps::addCameraMove(*fm, target, kLong);
      steps::addCameraRotation(*fm, 0.0f, 90.0f, 0.0f, kLong);
      steps::addCameraLookatTarget(*fm, target, kLong);
      steps::addCameraWaitForSecond(*fm, kLong);
    }
    steps::CameraSubmit(*fm);
  }
  for (int i = 0; i < 3; ++i) engine::FrameDriver::Step(kFrame);
}

void Run(benchmark::State& state, bool script) {
  Make(script);
  engine::FrameDriver::Step(kFrame);
  const long before = benchcount::Allocations().load();
  long frames = 0;
  for (auto _ : state) {
    benchcount::Counting() = true;
    engine::FrameDriver::Step(kFrame);
    benchcount::Counting() = false;
    ++frames;
  }
  if (script && !CameraSequencer::Get().Running()) state.SkipWithError("the camera script ended");
  state.counters["allocs_per_frame"] =
      frames > 0 ? static_cast<double>(benchcount::Allocations().load() - before) / static_cast<double>(frames) : 0.0;
  // Seconds per frame over the 60 fps budget, averaged over the iterations.
  state.counters["share_of_60fps_frame"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / 60.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FrameWithoutCameraScript(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_FrameWithoutCameraScript);

void BM_FrameWith20CameraSteps(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_FrameWith20CameraSteps);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv, {{"BM_FrameWith20CameraSteps", "BM_FrameWithoutCameraScript"}});
}
