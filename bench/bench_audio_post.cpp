// Per-frame cost of battle audio and post-processing: a frame of the driver with 30 playing
// sounds from the music manager (15 looping keyed, 15 one-shots that finish and are played
// again) and its release step, and a frame with the dynamic-resolution and post-processing
// passes on the main camera (scaled target, bloom chain, vignette), each beside the same frame
// of the same scene without them, and beside a 60 fps frame (16.67 ms, manual time), so the
// ratio to it is the share of the frame budget.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "engine/audio/audio.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "engine/render/volume.h"
#include "host/GameLoop.h"
#include "host/GameRoot.h"
#include "presentation/FightMusicManager.h"
#include "presentation/PostProcessing.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

void MakeScene() {
  GameRoot::Start();
  GameRoot::ResetWorld();
  engine::GameObject::Create("GameLoader");
  engine::GameObject* eye = engine::GameObject::Create("Camera");
  eye->set_tag("MainCamera");
  eye->AddComponent<engine::Camera>();
  engine::Screen::SetResolution(1280, 720);
}

void Step() {
  engine::FrameDriver::Step(kFrame);
  GameLoop::onUpdate.Fire();
}

void BM_FrameBaseline(benchmark::State& state) {
  MakeScene();
  for (auto _ : state) Step();
}
BENCHMARK(BM_FrameBaseline);

void BM_Frame30PlayingSources(benchmark::State& state) {
  MakeScene();
  FightMusicManager* mm = FightMusicManager::GetInstance();
  mm->Init(32);
  // Clips filed in the cache as decoded ones would be: 0.25 s hits and a 2 s loop.
  mm->clipDict["hit"] = std::make_shared<engine::AudioClip>("hit", 0.25f);
  mm->clipDict["loop"] = std::make_shared<engine::AudioClip>("loop", 2.0f);
  for (int i = 0; i < 15; ++i) mm->PlayExt2("loop", true, i);
  for (auto _ : state) {
    while (mm->busySourcesOld.size() < 15) mm->Play("hit", false);
    Step();
  }
  state.counters["busy"] = static_cast<double>(mm->busySources.size() + mm->busySourcesOld.size());
}
BENCHMARK(BM_Frame30PlayingSources);

void BM_FramePostProcessing(benchmark::State& state) {
  MakeScene();
  PostProcessing::InstallFeatures("shader/PostProcessing");
  auto profile = std::make_shared<engine::VolumeProfile>("Battle");
  profile->Add<Quendar::AllowDynamicResolution>()->ScaleFactor.set_value(0.75f);
  profile->TryGet<Quendar::AllowDynamicResolution>()->ScaleFactor.overrideState = true;
  auto* bloom = profile->Add<CustomBloom>();
  bloom->intensity.set_value(1.5f);
  bloom->intensity.overrideState = true;
  profile->Add<VignetteColor>()->vignetteIntensity.set_value(1.0f);
  engine::GameObject::Create("Volume")->AddComponent<engine::Volume>()->sharedProfile = profile;
  for (auto _ : state) Step();
}
BENCHMARK(BM_FramePostProcessing);

void BM_Frame60fps(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1.0 / 60.0);
}
BENCHMARK(BM_Frame60fps)->UseManualTime()->Iterations(1000);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv,
                              {{"BM_Frame30PlayingSources", "BM_FrameBaseline"},
                               {"BM_FramePostProcessing", "BM_FrameBaseline"},
                               {"BM_Frame30PlayingSources", "BM_Frame60fps/iterations:1000/manual_time"},
                               {"BM_FramePostProcessing", "BM_Frame60fps/iterations:1000/manual_time"},
                               {"BM_FrameBaseline", "BM_Frame60fps/iterations:1000/manual_time"}});
}
