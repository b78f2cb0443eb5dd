// Bundle cache hot paths: loading a bundle with 20 dependencies (cold: nothing loaded and no
// order worked out yet; warm: already loaded, only references added), and instantiating a
// template of 200 nodes.

#include <benchmark/benchmark.h>

#include "engine/modules/modules.h"
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/assets/asset_bundle.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/core/settings.h"
#include "host/PathHelper.h"
#include "resources/ABResources.h"
#include "resources/AssetBundleHelper.h"
#include "tools/bundle_packer/packer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDependencies = 20;
constexpr int kNodes = 200;

// Sources: "root" on a chain of 20 bundles, each depending on the next (full lists grow along
// the chain), and "big" holding a 200-node template.
const fs::path& Folder() {
  static const fs::path folder = [] {
    fs::path root = fs::temp_directory_path() / ("bench_bundles_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "src");
    auto write = [&](const std::string& stem, const std::string& deps, const std::string& assets) {
      std::ofstream(root / "src" / (stem + ".bundle.json")) << R"({"dependencies": [)" + deps + R"(], "assets": [)" + assets + "]}";
    };
    auto text = [](const std::string& name) { return R"({"name": ")" + name + R"(", "type": "TextAsset", "text": "x"})"; };
    write("root", "\"d0.ab\"", text("root"));
    for (int i = 0; i < kDependencies; ++i) {
      std::string deps = i + 1 < kDependencies ? "\"d" + std::to_string(i + 1) + ".ab\"" : "";
      write("d" + std::to_string(i), deps, text("d" + std::to_string(i)));
    }
    std::string children;
    for (int i = 1; i < kNodes / 10; ++i) {
      std::string grand;
      for (int j = 0; j < 9; ++j) grand += std::string(j ? "," : "") + R"({"name": "n)" + std::to_string(i) + "_" + std::to_string(j) + R"(", "position": [1, 2, 3]})";
      children += std::string(i > 1 ? "," : "") + R"({"name": "n)" + std::to_string(i) + R"(", "children": [)" + grand + "]}";
    }
    write("big", "", R"({"name": "Big", "type": "GameObject", "node": {"name": "Big", "children": [)" + children +
                         R"(], "components": [{"type": "NamedNodeTable", "fields": {"entries": [{"key": "a", "value": {"node": "n1/n1_0"}}]}}]}})");
    packer::PackResult r = packer::PackBundles((root / "src").string(), (root / "packaged").string(), engine::Settings::BundleKey());
    if (!r.ok) throw std::runtime_error(r.errors.front());
    PathHelper::SetFolders((root / "data").string(), (root / "packaged").string(), (root / "persist").string());
    return root;
  }();
  return folder;
}

void Fresh() {
  if (ABResources::HasInstance()) ABResources::GetInstance()->Dispose();
  ABResources::ResetForTests();
  DependenciesHelper::Clear();
  ABResources::GetInstance()->Init();
}

void BM_LoadBundleCold(benchmark::State& state) {
  Folder();
  for (auto _ : state) {
    state.PauseTiming();
    Fresh();
    state.ResumeTiming();
    ABResources::GetInstance()->LoadBundle("root.ab");
  }
  state.counters["bundles"] = static_cast<double>(ABResources::GetInstance()->bundles.size());
}
BENCHMARK(BM_LoadBundleCold)->Unit(benchmark::kMicrosecond);

void BM_LoadBundleWarm(benchmark::State& state) {
  Folder();
  Fresh();
  ABResources* r = ABResources::GetInstance();
  r->LoadBundle("root.ab");
  for (auto _ : state) {
    r->LoadBundle("root.ab");
    r->UnloadBundle("root.ab");
  }
}
BENCHMARK(BM_LoadBundleWarm)->Unit(benchmark::kMicrosecond);

void BM_InstantiateTemplate200(benchmark::State& state) {
  Folder();
  Fresh();
  ABResources::GetInstance()->LoadBundle("big.ab");
  auto* prefab = dynamic_cast<engine::GameObject*>(ABResources::GetInstance()->GetAsset("big.ab", "Big").get());
  if (!prefab) {
    state.SkipWithError("template missing");
    return;
  }
  for (auto _ : state) {
    engine::GameObject* copy = engine::Instantiate(prefab);
    benchmark::DoNotOptimize(copy);
    state.PauseTiming();
    engine::DestroyImmediate(copy);
    engine::ObjectLifetime::EndOfFrame();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InstantiateTemplate200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  engine::modules::Initialise();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (ABResources::HasInstance()) ABResources::GetInstance()->Dispose();
  engine::SceneManager::UnloadEverything();
  fs::remove_all(Folder());
  return 0;
}
