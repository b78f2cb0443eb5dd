// WorldToUIRootLocal as the scripts use it: one frame's 10,000 calls from a script (a marker per
// on-screen object), beside the same projection and root conversion written in C++.

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include "engine/core/game_object.h"
#include "engine/lua/lua_function.h"
#include "engine/lua/lua_state.h"
#include "engine/render/camera.h"
#include "engine/ui/toolkit.h"
#include "host/GameRoot.h"

namespace {

constexpr int kCallsPerFrame = 10000;

// The chunk returns a function, so compiling happens once and the timed calls run only the loop.
// Points span x -20 to 19, y 0 to 6 and z 10 to 22: i = 1 gives (-19, 1, 11).
constexpr const char* kLoop = R"(
  return function(n)
    local ui = APP.UIManager
    local sum = 0
    for i = 1, n do
      local p = ui:WorldToUIRootLocal(i % 40 - 20, i % 7, 10 + i % 13)
      sum = sum + p.x + p.y
    end
    return sum
  end)";

// Rebuilds the world on each call, so a benchmark finds one main camera however often it is run.
// The returned camera is used only until the next ResetWorld.
engine::Camera* Scene() {
  GameRoot::Start();
  GameRoot::ResetWorld();
  engine::Screen::SetResolution(1920, 1080);
  engine::GameObject* go = engine::GameObject::Create("Main Camera");
  go->set_tag("MainCamera");
  go->transform()->set_position({0, 5, -20});
  // 1920 / 1280 and 1080 / 720 are both 1.5, so width and height agree on the scale.
  engine::ui::GRoot::inst()->SetContentScaleFactor(1280, 720);
  return go->AddComponent<engine::Camera>();
}

void BM_WorldToUIRootLocal_Script(benchmark::State& st) {
  Scene();
  engine::lua::LuaState state;
  state.OpenLibs();
  GameRoot::BindScripts(state);
  auto loop = state.DoString<engine::lua::LuaFunction>(kLoop);
  // One iteration is a whole frame of 10,000 calls; the item count below turns it into a rate per
  // call.
  for (auto _ : st) benchmark::DoNotOptimize(loop.Call<double>(kCallsPerFrame));
  st.SetItemsProcessed(st.iterations() * kCallsPerFrame);
  state.Dispose();
  GameRoot::ResetWorld();
}
BENCHMARK(BM_WorldToUIRootLocal_Script)->Unit(benchmark::kMicrosecond);

void BM_WorldToUIRootLocal_Cpp(benchmark::State& st) {
  engine::Camera* cam = Scene();
  engine::ui::GRoot* root = engine::ui::GRoot::inst();
  const float height = static_cast<float>(engine::Screen::height());
  for (auto _ : st) {
    double sum = 0;
    for (int i = 1; i <= kCallsPerFrame; ++i) {
      // The same points as kLoop makes; change both together or the ratio compares different work.
      const engine::Vector3 s = cam->WorldToScreenPoint(
          engine::Vector3(static_cast<float>(i % 40 - 20), static_cast<float>(i % 7), static_cast<float>(10 + i % 13)));
      // Screen y counts from the bottom and the UI's from the top: at height 1080, s.y = 1000
      // becomes 80.
      const engine::Vector2 p = root->GlobalToLocal({s.x, height - s.y});
      sum += p.x + p.y;
    }
    // Using the sum keeps the compiler from discarding the loop.
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * kCallsPerFrame);
  GameRoot::ResetWorld();
}
BENCHMARK(BM_WorldToUIRootLocal_Cpp)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv, {{"BM_WorldToUIRootLocal_Script", "BM_WorldToUIRootLocal_Cpp"}});
}
