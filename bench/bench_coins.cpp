// Coins: one frame of the driver and the host's update hook with 500 coins homing (each coin's
// step), beside the same frame with no coin; and the pool's hand-out with 1000 coins of one path
// when the free coin is the first of the list, beside when it is the last.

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
#include "combatants/FightCoin.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/settings.h"
#include "host/GameLoop.h"
#include "host/GameRoot.h"
#include "host/PathHelper.h"
#include "resources/ABResources.h"
#include "tools/bundle_packer/packer.h"

namespace {

namespace fs = std::filesystem;

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kHoming = 500;
constexpr int kPool = 1000;

const char* kSource = R"({"assets": [{"name": "Bench", "type": "GameObject", "node": {"name": "Bench",
  "components": [{"type": "NamedNodeTable", "fields": {"entries": [{"key": "Coin", "value": {"node": "Coin"}}]}}],
  "children": [{"name": "Coin", "components": [{"type": "Animator", "fields": {"controllerData": {
    "clips": [{"name": "Spin", "length": 1, "loop": true}], "layers": [{"states": [{"name": "Spin", "clip": "Spin"}]}]}}}]}]}}]})";

std::vector<std::shared_ptr<FightCoin>>& Coins() {
  static std::vector<std::shared_ptr<FightCoin>> coins;
  return coins;
}

void Frame() {
  engine::FrameDriver::Step(kFrame);
  GameLoop::onUpdate.Fire();
}

// A fresh world with `coins` pooled coins of one path; with `homing`, each flies towards a
// target that is then moved out of reach, so every frame runs every coin's step.
void Scene(int coins, bool homing) {
  static const fs::path root = [] {
    fs::path r = fs::temp_directory_path() / ("bench_coins_" + std::to_string(::getpid()));
    fs::remove_all(r);
    fs::create_directories(r / "src");
    std::ofstream(r / "src" / "bench.bundle.json") << kSource;
    packer::PackResult p = packer::PackBundles((r / "src").string(), (r / "packaged").string(), engine::Settings::BundleKey());
    if (!p.ok) throw std::runtime_error(p.errors.front());
    return r;
  }();
  Coins().clear();
  GameRoot::Start();
  GameRoot::ResetWorld();
  PathHelper::SetFolders((root / "data").string(), (root / "packaged").string(), (root / "persist").string());
  ABResources::GetInstance()->Init();
  FightManager* fm = FightManager::GetInstance();
  engine::GameObject* target = engine::GameObject::Create("Player");
  target->transform()->set_position(engine::Vector3(0.0f, 0.0f, 3.0f));
  for (int i = 0; i < coins; ++i) {
    auto coin = fm->CreateFightCoin("Bench/Coin", static_cast<float>(i % 25), 0.0f, static_cast<float>(i / 25) * -1.0f,
                                    0.0f, 0.0f, 0.0f);
    if (homing) coin->MoveToTarget(target, 0.0f, 0.0f, 0.0f, 0.0f);
    Coins().push_back(std::move(coin));
  }
  Frame();
  target->transform()->set_position(engine::Vector3(0.0f, 0.0f, 1.0e7f));
  Frame();
}

void BM_FrameWithoutCoins(benchmark::State& state) {
  Scene(0, false);
  for (auto _ : state) Frame();
}
BENCHMARK(BM_FrameWithoutCoins);

void BM_FrameWith500HomingCoins(benchmark::State& state) {
  Scene(kHoming, true);
  for (auto _ : state) Frame();
  int released = 0;
  for (const auto& c : Coins()) released += c->CheckIsFree() ? 1 : 0;
  state.counters["homing"] = static_cast<double>(kHoming - released);
}
BENCHMARK(BM_FrameWith500HomingCoins);

// Frees the coin at `index` and asks the pool for a coin again (which hands out that coin).
void HandOut(benchmark::State& state, int index) {
  Scene(kPool, false);
  FightManager* fm = FightManager::GetInstance();
  for (auto _ : state) {
    Coins()[static_cast<std::size_t>(index)]->Dispose();
    benchmark::DoNotOptimize(fm->CreateFightCoin("Bench/Coin", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
  }
}

void BM_HandOutFirstOf1000(benchmark::State& state) { HandOut(state, 0); }
BENCHMARK(BM_HandOutFirstOf1000);
void BM_HandOutLastOf1000(benchmark::State& state) { HandOut(state, kPool - 1); }
BENCHMARK(BM_HandOutLastOf1000);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv,
                              {{"BM_FrameWith500HomingCoins", "BM_FrameWithoutCoins"},
                               {"BM_HandOutLastOf1000", "BM_HandOutFirstOf1000"}});
}
