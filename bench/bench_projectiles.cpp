// The per-frame cost of projectiles in flight and of the tween stage.
//
// 2,000 projectiles flying straight ("line") with their trigger bodies, one frame of the driver
// (physics and trigger stages included) and the host's update hook (each projectile's step),
// beside the same flights computed in a plain loop over positions in the same run; and a frame
// with 5,000 running tweens beside the same frame without them.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "battle/FightManager.h"
#include "bench/ratio_reporter.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/math.h"
#include "engine/core/settings.h"
#include "engine/tween/tween.h"
#include "host/GameLoop.h"
#include "host/GameRoot.h"
#include "host/PathHelper.h"
#include "projectiles/FightBullet.h"
#include "resources/ABResources.h"
#include "tools/bundle_packer/packer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kProjectiles = 2000;
constexpr int kTweens = 5000;
constexpr float kFrame = 1.0f / 60.0f;
constexpr int kSpeed = 1;         // units per second: no flight ends in the frames measured
// Ten seconds of frames: at kSpeed a projectile covers about 10 of the 500 units to its target, so
// the same number is in flight from the first measured frame to the last.
constexpr int kFramesMeasured = 600;

// The collider sits on the Bullet child rather than on Bolt itself; with it, the physics and
// trigger stages have a body to handle for each projectile.
const char* kSource = R"({"assets": [{"name": "Shots", "type": "GameObject", "node": {"name": "Shots",
  "components": [{"type": "NamedNodeTable", "fields": {"entries": [{"key": "Bolt", "value": {"node": "Bolt"}}]}}],
  "children": [{"name": "Bolt", "children": [
    {"name": "Bullet", "components": [{"type": "BoxCollider", "fields": {"size": [0.5, 0.5, 0.5]}}]},
    {"name": "Effect"}]}]}}]})";

void FreshWorld() {
  // Packed on the first call and reused by the later ones, in a folder named after the process id.
  // Every call still resets the game world and sets the folders again before Init.
  static const fs::path root = [] {
    fs::path r = fs::temp_directory_path() / ("bench_projectiles_" + std::to_string(::getpid()));
    fs::remove_all(r);
    fs::create_directories(r / "src");
    std::ofstream(r / "src" / "shots.bundle.json") << kSource;
    packer::PackResult p = packer::PackBundles((r / "src").string(), (r / "packaged").string(), engine::Settings::BundleKey());
    if (!p.ok) throw std::runtime_error(p.errors.front());
    return r;
  }();
  GameRoot::Start();
  GameRoot::ResetWorld();
  PathHelper::SetFolders((root / "data").string(), (root / "packaged").string(), (root / "persist").string());
  ABResources::GetInstance()->Init();
}

// The driver goes first because it sets the frame time that the projectiles' steps, run from the
// hook, then use.
void Frame() {
  engine::FrameDriver::Step(kFrame);
  GameLoop::onUpdate.Fire();
}

// The caller must hold on to the returned vector while it measures, since it carries the shared
// pointers to the projectiles.
std::vector<std::shared_ptr<FightBullet>> Fire(int count) {
  FreshWorld();
  FightManager* fm = FightManager::GetInstance();
  std::vector<std::shared_ptr<FightBullet>> bolts;
  for (int i = 0; i < count; ++i) {
    // Rows of 50, two units apart: projectile 73 starts at x = -4, z = 2.
    const float x = static_cast<float>(i % 50) * 2.0f - 50.0f;
    const float z = static_cast<float>(i / 50) * 2.0f;
    auto b = fm->CreateFightBullet(i + 1, "Shots/Bolt", 0, kSpeed, "none", 0, 0, 0, 0, 0, 0);
    // Move is given just the target, so the start point has to be set before it.
    b->SetPosition(x, 0.0f, z);
    b->Move("line", x, 0.0f, z + 500.0f);
    bolts.push_back(std::move(b));
  }
  // A few frames run untimed, so that the start of the flights is not counted.
  for (int i = 0; i < 3; ++i) Frame();
  return bolts;
}

void BM_ProjectilesInFlight(benchmark::State& state) {
  auto bolts = Fire(kProjectiles);
  for (auto _ : state) Frame();
  state.counters["per_projectile"] =
      benchmark::Counter(static_cast<double>(kProjectiles), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProjectilesInFlight)->Unit(benchmark::kMicrosecond)->Iterations(kFramesMeasured);

// The same straight flights, as positions moved toward their targets in a plain loop.
void BM_PlainLoopOfFlights(benchmark::State& state) {
  std::vector<engine::Vector3> pos(kProjectiles), target(kProjectiles);
  for (int i = 0; i < kProjectiles; ++i) {
    pos[i] = engine::Vector3(static_cast<float>(i % 50) * 2.0f - 50.0f, 0.0f, static_cast<float>(i / 50) * 2.0f);
    target[i] = pos[i] + engine::Vector3(0.0f, 0.0f, 500.0f);
  }
  for (auto _ : state) {
    // Each step is 1/60 unit, and the result feeds the next frame, as in the real flights.
    for (int i = 0; i < kProjectiles; ++i) pos[i] = engine::math::MoveTowards(pos[i], target[i], static_cast<float>(kSpeed) * kFrame);
    benchmark::DoNotOptimize(pos.data());
  }
  state.counters["per_projectile"] =
      benchmark::Counter(static_cast<double>(kProjectiles), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainLoopOfFlights)->Unit(benchmark::kMicrosecond)->Iterations(kFramesMeasured);

// Times the driver's step alone, without the update hook, just as the tween benchmark does, so the
// two frames differ by the tweens.
void BM_FrameWithoutTweens(benchmark::State& state) {
  FreshWorld();
  for (auto _ : state) engine::FrameDriver::Step(kFrame);
}
BENCHMARK(BM_FrameWithoutTweens)->Unit(benchmark::kMicrosecond);

void BM_FrameWith5000Tweens(benchmark::State& state) {
  FreshWorld();
  std::vector<engine::GameObject*> targets;
  for (int i = 0; i < kTweens; ++i) {
    engine::GameObject* go = engine::GameObject::Create("t");
    // One pass lasts 1000 seconds, or 60,000 frames. The library picks the number of iterations
    // here, and the loop count of -1 is there for runs that go past the first pass.
    engine::Tweens::Move(go->transform(), engine::Vector3(0.0f, 0.0f, 10.0f), 1000.0f)->SetLoops(-1);
    targets.push_back(go);
  }
  engine::FrameDriver::Step(kFrame);
  for (auto _ : state) engine::FrameDriver::Step(kFrame);
  // The whole frame is divided by 5,000, so the figure includes the driver's other stages, not
  // just the tweens.
  state.counters["per_tween"] =
      benchmark::Counter(static_cast<double>(kTweens), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameWith5000Tweens)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Initialize must see the arguments before anything runs, and the ratios can be printed only
  // once the reporter has received the results. The tween pair has no iteration suffix because its
  // count is not fixed.
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_ProjectilesInFlight/iterations:600", "BM_PlainLoopOfFlights/iterations:600");
  reporter.PrintRatio("BM_FrameWith5000Tweens", "BM_FrameWithoutTweens");
  benchmark::Shutdown();
  return 0;
}
