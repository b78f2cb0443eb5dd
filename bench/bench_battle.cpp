// A whole battle frame and the whole demo battle.
//
// Frame: the demo's own data folder booted in its battle scene (host, scripts, camera rig), then
// 100 combatants, 1,000 projectiles in flight and 200 coins homing, made by the scripts, with a
// per-frame script step that walks every combatant and projectile the way the demo's battle
// does; one frame is the driver's step (behaviours, the host's update hook and the scripts,
// physics, tweens). Beside it the same booted world with no entity, and each kind alone (to
// show where the frame goes). Counters: the time per
// entity and the frame's share of a 60 fps frame (16.67 ms).
//
// Process: the player running the demo battle to its end (two battles, --fast), beside the
// player starting and quitting without a battle; wall time per run and the child's peak memory
// (getrusage of the child).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "host/GameInit.h"
#include "host/GameRoot.h"
#include "host/PathHelper.h"

#ifndef GAME_DEMO_DATA
#error "GAME_DEMO_DATA names the demo's packaged data folder"
#endif
#ifndef GAME_PLAYER
#error "GAME_PLAYER names the player program"
#endif

namespace {

namespace fs = std::filesystem;

constexpr float kFrame = 1.0f / 60.0f;
constexpr double kFrameBudget = 1.0 / 60.0;
constexpr int kCombatants = 100;
constexpr int kProjectiles = 1000;
constexpr int kCoins = 200;

// The battle of the frame benchmark, made by the scripts, and its per-frame step: every
// combatant's position read and every projectile's age checked, as the demo's battle does.
const char* kBattle = R"lua(
  local fm = APP.FightManager
  bench = { members = {}, bolts = {}, coins = {}, time = 0 }
  for i = 1, %d do
    local m = fm:CreateFightMember(i, "Skirmish/Goblin", (i %% 10) * 4 - 20, 0, math.floor(i / 10) * 4, 0, 180, 0)
    m:SetNpcFlag(true)
    bench.members[i] = m
  end
  for i = 1, %d do
    local b = fm:CreateFightBullet(i, "Skirmish/Bolt", 0, 1, "none", 0, 0, 0, 0, 0, 0)
    b:SetPosition(-400 + (i %% 40), 40 + math.floor(i / 40), 0)
    b:Move("line_1", 1, 0, 0)
    bench.bolts[i] = { born = 0 }
  end
  -- The coins take their speed towards the last combatant, which then leaves for good: they
  -- stay homing.
  local far = bench.members[#bench.members]
  for i = 1, %d do
    local c = fm:CreateFightCoin("Skirmish/Coin", (i %% 20) - 10, 20, math.floor(i / 20), 0, 0, 0)
    c:MoveToTarget(far:GetGameObject(), 0, 0, 0, 0)
    bench.coins[i] = c
  end
  function bench.send_away() if far then far:SetPosition(1e7, 0, 0) end end
  function bench.step(dt)
    bench.time = bench.time + dt
    local sum = 0
    for _, m in ipairs(bench.members) do sum = sum + m:GetPosition().x end
    for id, b in pairs(bench.bolts) do
      if bench.time - b.born > 1e9 then fm:DelFightBullet(id) end
    end
    bench.sum = sum
  end
  UpdateBeat:Add(bench.step)
)lua";

GameInit* g_host = nullptr;

// A fresh world booted from the demo's folder in its battle scene, with the demo's own battles
// fought to their end first (so only the benchmark's entities remain afterwards).
void Boot(int members, int bolts, int coins) {
  static const fs::path persistent = [] {
    fs::path p = fs::temp_directory_path() / ("bench_battle_" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  engine::Debug::SetSink([](const engine::LogEntry&) {});
  GameRoot::Start();
  GameRoot::ResetWorld();
  PathHelper::SetFolders(GAME_DEMO_DATA, GAME_DEMO_DATA, persistent.string());
  if (engine::SceneManager::LoadScene("Battle") == nullptr) throw std::runtime_error("no scene Battle");
  engine::GameObject* loader = engine::GameObject::Find("GameLoader");
  g_host = loader ? loader->GetComponent<GameInit>() : nullptr;
  if (g_host == nullptr) throw std::runtime_error("no host in the scene Battle");
  for (int i = 0; i < 5000 && !engine::Application::quitRequested(); ++i) engine::FrameDriver::Step(kFrame);
  if (!engine::Application::quitRequested()) throw std::runtime_error("the demo battles did not end");
  if (members + bolts + coins > 0) {
    std::vector<char> text(8192);
    std::snprintf(text.data(), text.size(), kBattle, members, bolts, coins);
    g_host->luaState()->DoString<void>(text.data(), "bench");
    engine::FrameDriver::Step(kFrame);
    g_host->luaState()->DoString<void>("bench.send_away()", "bench");
  }
  for (int i = 0; i < 3; ++i) engine::FrameDriver::Step(kFrame);
}

// Runs the player with the arguments, output discarded; wall time and the child's peak memory.
// The child's peak includes the pages it shares with this program until its exec, so these run
// first, while this program is still small.
void RunPlayer(benchmark::State& state, const std::vector<std::string>& args) {
  long peakKb = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<char*> argv;
      static std::string player = GAME_PLAYER;
      argv.push_back(player.data());
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(player.c_str(), argv.data());
      ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the player failed");
      return;
    }
    peakKb = std::max(peakKb, usage.ru_maxrss);
  }
  state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024.0;
}

const fs::path& PlayerPersistent() {
  static const fs::path p = fs::temp_directory_path() / ("bench_battle_player_" + std::to_string(::getpid()));
  return p;
}

void BM_PlayerStartAndQuit(benchmark::State& state) {
  RunPlayer(state, {"--data", GAME_DEMO_DATA, "--persistent", PlayerPersistent().string(), "--scene", "Init", "--fast",
                    "--frames", "3"});
}
BENCHMARK(BM_PlayerStartAndQuit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlayerDemoBattle(benchmark::State& state) {
  RunPlayer(state, {"--data", GAME_DEMO_DATA, "--persistent", PlayerPersistent().string(), "--scene", "Battle",
                    "--fast", "--seconds", "120"});
}
BENCHMARK(BM_PlayerDemoBattle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One measured frame, not inlined, so that an instruction count can be limited to it (one line):
//   BENCH_BATTLE_FRAMES=100 valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='*MeasuredFrame*' bench_battle --benchmark_filter=Fixed
[[gnu::noinline]] void MeasuredFrame() { engine::FrameDriver::Step(kFrame); }

// Arguments: combatants, projectiles, coins (coins need a combatant to home on).
void BM_BattleFrame(benchmark::State& state) {
  const int members = static_cast<int>(state.range(0));
  const int bolts = static_cast<int>(state.range(1));
  const int coins = static_cast<int>(state.range(2));
  Boot(members, bolts, coins);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    MeasuredFrame();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double frame = seconds / static_cast<double>(state.iterations());
  state.counters["share_of_60fps_frame"] = frame / kFrameBudget;
  if (members + bolts + coins > 0) state.counters["ns_per_entity"] = frame * 1e9 / (members + bolts + coins);
}
BENCHMARK(BM_BattleFrame)
    ->ArgNames({"combatants", "projectiles", "coins"})
    ->Args({0, 0, 0})
    ->Args({kCombatants, kProjectiles, kCoins})
    ->Args({kCombatants, 0, 0})
    ->Args({0, kProjectiles, 0})
    ->Args({1, 0, kCoins})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // BENCH_BATTLE_FRAMES=N adds the whole frame over exactly N frames: the same workload in every
  // run (the coins' pairs change as they converge), for instruction counts.
  if (const char* frames = std::getenv("BENCH_BATTLE_FRAMES"); frames != nullptr && std::atoi(frames) > 0)
    benchmark::RegisterBenchmark("BM_BattleFrameFixed", BM_BattleFrame)
        ->ArgNames({"combatants", "projectiles", "coins"})
        ->Args({kCombatants, kProjectiles, kCoins})
        ->Iterations(std::atoi(frames))
        ->Unit(benchmark::kMicrosecond);
  const int rc = bench::RunWithRatios(
      argc, argv,
      {{"BM_BattleFrame/combatants:100/projectiles:1000/coins:200", "BM_BattleFrame/combatants:0/projectiles:0/coins:0"},
       {"BM_PlayerDemoBattle/iterations:5/manual_time", "BM_PlayerStartAndQuit/iterations:5/manual_time"}});
  std::error_code ec;
  fs::remove_all(PlayerPersistent(), ec);
  return rc;
}
