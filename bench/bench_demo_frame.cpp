// One frame of the demo game once it idles (its start scene loaded, its scripts called every
// frame), with the heap allocations it makes, beside a frame of the same engine with no scene.
// Frames that write the demo's once-a-second log line are counted apart: the line itself is text
// made for the log.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/counting_new.h"
#include "bench/ratio_reporter.h"
#include "engine/core/frame_driver.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "host/GameRoot.h"
#include "host/PathHelper.h"

namespace fs = std::filesystem;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
long logLines = 0;

const fs::path& Persistent() {
  static const fs::path folder = fs::temp_directory_path() / ("bench_demo_frame_" + std::to_string(::getpid()));
  return folder;
}

// Counts the allocations of `frames` frames; returns them.
long CountedFrames(int frames) {
  benchcount::Allocations() = 0;
  benchcount::Counting() = true;
  for (int i = 0; i < frames; ++i) engine::FrameDriver::Step(kFrame);
  benchcount::Counting() = false;
  return benchcount::Allocations();
}

void BM_EngineFrameWithoutScene(benchmark::State& state) {
  long allocations = 0;
  long frames = 0;
  for (auto _ : state) {
    allocations += CountedFrames(1);
    ++frames;
  }
  state.counters["allocs/frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_EngineFrameWithoutScene);

void BM_IdleDemoFrame(benchmark::State& state) {
  static const bool loaded = [] {
    if (engine::SceneManager::LoadScene("Init") == nullptr) return false;
    for (int i = 0; i < 5; ++i) engine::FrameDriver::Step(kFrame);  // starts and the first frames
    return true;
  }();
  if (!loaded) {
    state.SkipWithError("the demo's start scene did not load");
    return;
  }
  long allocations = 0;
  long frames = 0;
  long logFrames = 0;
  long logAllocations = 0;
  for (auto _ : state) {
    const long linesBefore = logLines;
    const long made = CountedFrames(1);
    if (logLines != linesBefore) {
      ++logFrames;
      logAllocations += made;
      continue;
    }
    allocations += made;
    ++frames;
  }
  state.counters["allocs/frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
  // The whole stretch, the log frames included.
  state.counters["allocs/frame with log"] =
      static_cast<double>(allocations + logAllocations) / static_cast<double>(frames + logFrames);
}
BENCHMARK(BM_IdleDemoFrame);

}  // namespace

int main(int argc, char** argv) {
  engine::Debug::SetSink([](const engine::LogEntry&) { ++logLines; });
  fs::create_directories(Persistent());
  PathHelper::SetFolders(GAME_DEMO_DATA_DIR, GAME_DEMO_DATA_DIR, Persistent().string());
  GameRoot::Start();
  const int rc = bench::RunWithRatios(argc, argv, {{"BM_IdleDemoFrame", "BM_EngineFrameWithoutScene"}});
  GameRoot::Shutdown();
  std::error_code ec;
  fs::remove_all(Persistent(), ec);
  return rc;
}
