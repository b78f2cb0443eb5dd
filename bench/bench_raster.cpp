// One drawn frame at 1280 x 720: 100 boxes strewn in front of the main camera (clear, depth
// tested flat-shaded 3D pass, no 2D drawers), beside a plain memset of the frame's colour
// buffer, the least any frame costs.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "bench/ratio_reporter.h"
#include "engine/core/game_object.h"
#include "engine/modules/modules.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/raster.h"
#include "engine/render/renderer.h"

namespace {

using engine::Vector3;
using engine::Vector4;

constexpr int kBoxes = 100;

// The static's initialiser runs once per process, so both benchmarks, and the library's repeated
// calls of each while it picks an iteration count, share one scene of 100 boxes instead of piling
// up more.
void MakeScene() {
  static bool done = [] {
    engine::modules::Initialise();
    engine::modules::Reset();
    engine::Screen::SetResolution(1280, 720);
    auto* cam = engine::GameObject::Create("Main Camera");
    cam->set_tag("MainCamera");
    cam->AddComponent<engine::Camera>();
    // The camera stands 12 units before the nearest possible box centre (z = 0) and 42 before the
    // farthest (z = 30).
    cam->transform()->set_position(Vector3(0.0f, 6.0f, -12.0f));
    cam->transform()->set_localEulerAngles(Vector3(20.0f, 0.0f, 0.0f));
    // The fixed seed gives the same scene on every run of one build, so timings can be compared.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> x(-12.0f, 12.0f), z(0.0f, 30.0f), size(0.3f, 1.5f), turn(0.0f, 360.0f),
        shade(0.2f, 1.0f);
    for (int i = 0; i < kBoxes; ++i) {
      auto* go = engine::GameObject::Create("box" + std::to_string(i));
      // The order in which x and z draw from rng is unspecified in C++, so another compiler may
      // lay out a different scene from the same seed.
      go->transform()->set_position(Vector3(x(rng), 0.0f, z(rng)));
      go->transform()->set_localEulerAngles(Vector3(0.0f, turn(rng), 0.0f));
      auto* r = go->AddComponent<engine::MeshRenderer>();
      r->localBounds.extents = Vector3(size(rng), size(rng), size(rng));
      // One material per box, so setting a colour touches no other box.
      auto m = std::make_shared<engine::Material>("m" + std::to_string(i));
      m->SetColor("_Color", Vector4(shade(rng), shade(rng), shade(rng), 1.0f));
      r->set_sharedMaterial(m);
    }
    return true;
  }();
  (void)done;
}

void BM_Frame100Boxes(benchmark::State& state) {
  MakeScene();
  for (auto _ : state) {
    engine::Graphics::DrawFrame();
    benchmark::DoNotOptimize(engine::Graphics::Target().color());
  }
}
BENCHMARK(BM_Frame100Boxes)->Unit(benchmark::kMicrosecond);

void BM_MemsetFrame(benchmark::State& state) {
  MakeScene();
  engine::Graphics::DrawFrame();  // the buffer at the screen size
  engine::FrameBuffer& fb = engine::Graphics::Target();
  for (auto _ : state) {
    std::memset(fb.color(), 0x30, fb.colorBytes());
    benchmark::DoNotOptimize(fb.color());
    // Makes the filled bytes count as read, or the compiler could drop a memset whose result
    // nobody uses.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemsetFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// Measured benchmark first, baseline second; the strings must match the registered names.
int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv, {{"BM_Frame100Boxes", "BM_MemsetFrame"}}); }
