// Combatants in motion. Figures, each beside its baseline in the same run:
// - 200 computer-driven combatants walking on grid paths with their animators running (a looping
//   walk with a clip event per cycle), per frame and per combatant, beside the same 200 standing
//   with their animators running;
// - an A* search across a 256 × 256 grid with walls, beside a plain breadth-first search over the
//   same cells.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "battle/FightManager.h"
#include "combatants/FightMember.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/settings.h"
#include "engine/pathfinding/ai_path.h"
#include "engine/pathfinding/astar_path.h"
#include "engine/pathfinding/grid_graph.h"
#include "host/GameLoop.h"
#include "host/GameRoot.h"
#include "host/PathHelper.h"
#include "presentation/CameraCtrl.h"
#include "resources/ABResources.h"
#include "tools/bundle_packer/packer.h"

namespace {

namespace fs = std::filesystem;
using engine::Vector3;

constexpr int kCombatants = 200;
// Simulated time per step. It is fixed, so the work of a frame doesn't depend on how fast the
// machine runs.
constexpr float kFrame = 1.0f / 60.0f;
constexpr int kArena = 64;  // cells a side, unit cells centred on the origin

// The prefab that Scene packs and CreateFightMember loads as Bench/Walker. The table entries name
// nodes by path, so renaming a child means changing its entry as well. The Walk clip lasts 0.8 s,
// or 48 frames at 1/60 s, and raises its event once per cycle; Swing is entered only through the
// Attack trigger.
const char* kSource = R"({"assets": [{"name": "Bench", "type": "GameObject", "node": {"name": "Bench",
  "components": [{"type": "NamedNodeTable", "fields": {"entries": [{"key": "Walker", "value": {"node": "Walker"}}]}}],
  "children": [{"name": "Walker", "components": [
      {"type": "NamedNodeTable", "fields": {"entries": [
        {"key": "Body", "value": {"node": "Walker/Body"}}, {"key": "Collider", "value": {"node": "Walker/Collider"}}]}},
      {"type": "AIPath", "fields": {"maxSpeed": 4, "repathRate": 0.5}}],
    "children": [
      {"name": "Rig", "components": [{"type": "Animator", "fields": {"controllerData": {
        "parameters": [{"name": "Attack", "type": "Trigger"}],
        "clips": [{"name": "Walk", "length": 0.8, "loop": true, "events": [{"time": 0.4, "functionName": "Step"}]},
                  {"name": "Swing", "length": 0.5}],
        "layers": [{"states": [
          {"name": "Walk", "clip": "Walk", "transitions": [{"to": "Swing", "conditions": [{"parameter": "Attack", "mode": "If"}]}]},
          {"name": "Swing", "clip": "Swing", "transitions": [{"to": "Walk", "exitTime": 1.0}]}]}]}}}]},
      {"name": "Body", "position": [0, 1, 0]},
      {"name": "Collider", "components": [
        {"type": "BoxCollider", "fields": {"center": [0, 1, 0], "size": [1, 2, 1]}},
        {"type": "Rigidbody", "fields": {"isKinematic": true}}]}]}]}}]})";

// A fixed pseudo-random sequence, the same in every run.
struct Lcg {
  std::uint32_t s = 12345u;
  // The unsigned product wraps modulo 2^32, which is well defined and part of the generator.
  std::uint32_t Next() { return s = s * 1664525u + 1013904223u; }
  // A whole number from 0 to n - 1, returned as a float; n must be above zero.
  float Cell(int n) { return static_cast<float>(Next() % static_cast<std::uint32_t>(n)); }
};

// One generator serves both the starting places and the later destinations. The callbacks from
// SendOn refer to this object, so it must outlive them.
struct Battle {
  std::vector<std::shared_ptr<FightMember>> members;
  Lcg rng;
};

// Draws until the cell is outside a wall row and returns its centre.
Vector3 RandomCell(Lcg& rng) {
  for (;;) {
    // Cell numbers 0 to 63 become centres from -31.5 to 31.5, matching the grid's origin at -32.
    const float x = rng.Cell(kArena) - kArena / 2 + 0.5f;
    const float z = rng.Cell(kArena) - kArena / 2 + 0.5f;
    // Walls stand on every eighth row, except for their gaps.
    const int row = static_cast<int>(z + kArena / 2);
    // Turns down rows 4, 12, up to 60 entirely, gaps included. This has to agree with the loop in
    // Scene that sets the walls. For example, z = -27.5 gives row 4 and is drawn again.
    if (row % 8 != 4) return Vector3(x, 0.0f, z);
  }
}

// Keeps a combatant walking: when GotoPosition calls back, the next destination is drawn and
// ordered, whatever the number it passes. The Battle is captured by reference.
void SendOn(Battle& b, const std::shared_ptr<FightMember>& m) {
  const Vector3 t = RandomCell(b.rng);
  // A shared_ptr in the callback could make the member keep itself alive. With a weak one, a
  // member that is gone simply gets no further orders.
  std::weak_ptr<FightMember> weak = m;
  m->GotoPosition(t.x, t.y, t.z, [&b, weak](std::int32_t) {
    if (auto self = weak.lock()) SendOn(b, self);
  }, false, true);
}

// Builds the world for one mode and keeps it. The library may call a benchmark several times to
// settle the iteration count; later calls in the same mode go on with the running scene, and a
// change of mode builds a new one.
Battle& Scene(bool walking) {
  static Battle battle;
  // -1 equals neither 0 nor 1, so the first call always builds.
  static int made = -1;
  if (made == static_cast<int>(walking)) return battle;
  // The bundle is packed once per process and serves both modes. The process id in the folder name
  // keeps simultaneous runs apart.
  static const fs::path root = [] {
    fs::path r = fs::temp_directory_path() / ("bench_motion_" + std::to_string(::getpid()));
    fs::remove_all(r);
    fs::create_directories(r / "src");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the packer reads it.
    std::ofstream(r / "src" / "bench.bundle.json") << kSource;
    packer::PackResult p = packer::PackBundles((r / "src").string(), (r / "packaged").string(), engine::Settings::BundleKey());
    if (!p.ok) throw std::runtime_error(p.errors.front());
    return r;
  }();
  battle.members.clear();
  // Both modes start from the same seed. When walking, SendOn draws from the same sequence between
  // placements, so starting places differ after the first combatant.
  battle.rng = Lcg{};
  GameRoot::Start();
  GameRoot::ResetWorld();
  PathHelper::SetFolders((root / "data").string(), (root / "packaged").string(), (root / "persist").string());
  ABResources::GetInstance()->Init();
  engine::GameObject::Create("ShadowProjectorObjects");
  engine::GameObject* rigRoot = engine::GameObject::Create("CameraRoot");
  FightManager::GetInstance()->cameraCtrl = engine::Handle<CameraCtrl>::From(rigRoot->AddComponent<CameraCtrl>());
  auto* astar = engine::GameObject::Create("Pathfinder")->AddComponent<engine::AstarPath>();
  engine::GridGraph* grid =
      astar->AddGridGraph({.width = kArena, .depth = kArena, .nodeSize = 1.0f, .origin = Vector3(-kArena / 2.0f, 0.0f, -kArena / 2.0f)});
  // Eight wall rows, each open at x = 3, 19, 35 and 51, so paths have to bend towards a gap.
  for (int z = 4; z < kArena; z += 8)
    for (int x = 0; x < kArena; ++x)
      if (x % 16 != 3) grid->SetWalkable(x, z, false);
  FightManager* fm = FightManager::GetInstance();
  for (int i = 0; i < kCombatants; ++i) {
    const Vector3 at = RandomCell(battle.rng);
    auto m = fm->CreateFightMember(i + 1, "Bench/Walker", at.x, at.y, at.z, 0.0f, 0.0f, 0.0f);
    m->SetNpcFlag(true);
    // Standing combatants keep their animators and differ only in not moving, so the ratio shows
    // what the walking adds.
    if (walking) SendOn(battle, m);
    else m->ai->canMove = false;
    battle.members.push_back(std::move(m));
  }
  // Steps a few frames before the clock starts, so that the first ones after building aren't
  // timed.
  for (int i = 0; i < 3; ++i) engine::FrameDriver::Step(kFrame);
  made = static_cast<int>(walking);
  return battle;
}

// One frame as both benchmarks time it: the engine step first, then the update hook.
void Frame() {
  engine::FrameDriver::Step(kFrame);
  GameLoop::onUpdate.Fire();
}

// Time per combatant and frame, by the inverted rate: a frame of 2 ms shows as 10 µs.
void PerCombatant(benchmark::State& state) {
  state.counters["per_combatant"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kCombatants, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_200Standing(benchmark::State& state) {
  Scene(false);
  for (auto _ : state) Frame();
  PerCombatant(state);
}
BENCHMARK(BM_200Standing);

// New destinations are ordered from callbacks while the frames run, so their cost is part of the
// figure.
void BM_200WalkingOnPaths(benchmark::State& state) {
  Scene(true);
  for (auto _ : state) Frame();
  PerCombatant(state);
}
BENCHMARK(BM_200WalkingOnPaths);

// ---- searches on a 256 × 256 grid

constexpr int kBig = 256;

// Built on first use and shared by both searches, so they face the same walls.
std::unique_ptr<engine::GridGraph>& BigGrid() {
  static std::unique_ptr<engine::GridGraph> g = [] {
    auto grid = engine::GridGraph::Create({.width = kBig, .depth = kBig, .nodeSize = 1.0f, .origin = Vector3(0.0f)});
    // Walls every 16 rows with one gap each, alternating sides: a winding way through.
    for (int z = 8; z < kBig; z += 16)
      for (int x = 0; x < kBig; ++x)
        if ((z / 16) % 2 == 0 ? x != kBig - 2 : x != 1) grid->SetWalkable(x, z, false);
    return grid;
  }();
  return g;
}

void BM_AStar256(benchmark::State& state) {
  engine::GridGraph& g = *BigGrid();
  std::size_t length = 0;
  for (auto _ : state) {
    // The centres of cells (0, 0) and (255, 255), the same ends as in the breadth-first search.
    engine::GridPath p = g.FindPath(Vector3(0.5f, 0.0f, 0.5f), Vector3(kBig - 0.5f, 0.0f, kBig - 0.5f));
    length = p.nodes.size();
    benchmark::DoNotOptimize(p);
  }
  state.counters["path_nodes"] = static_cast<double>(length);
}
BENCHMARK(BM_AStar256);

// A plain breadth-first search over the same walkable cells, 8 neighbours with the same corner
// rule, stopping at the goal.
void BM_BreadthFirst256(benchmark::State& state) {
  engine::GridGraph& g = *BigGrid();
  // Holds for each cell the one it was reached from, with -1 for not reached. The start is its own
  // parent, which marks it as visited.
  std::vector<int> parent(static_cast<std::size_t>(kBig * kBig));
  std::deque<int> open;
  std::size_t length = 0;
  for (auto _ : state) {
    // The reset is timed too, as each search needs a fresh table.
    std::fill(parent.begin(), parent.end(), -1);
    open.clear();
    const int start = g.Index(0, 0);
    const int goal = g.Index(kBig - 1, kBig - 1);
    parent[static_cast<std::size_t>(start)] = start;
    open.push_back(start);
    while (!open.empty()) {
      const int n = open.front();
      open.pop_front();
      if (n == goal) break;
      // Undoes Index, and so relies on cells being numbered row by row: 513 is x = 1, z = 2.
      const int x = n % kBig, z = n / kBig;
      for (int dz = -1; dz <= 1; ++dz)
        for (int dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dz == 0) continue;
          const int nx = x + dx, nz = z + dz;
          // At the border nx or nz can be -1 or 256, so this test must come before Index and the
          // table access.
          if (!g.IsWalkable(nx, nz)) continue;
          // A diagonal step needs both cells beside it open, so the path can't cut a wall's
          // corner.
          if (dx != 0 && dz != 0 && (!g.IsWalkable(x + dx, z) || !g.IsWalkable(x, z + dz))) continue;
          const int m = g.Index(nx, nz);
          // Cells are marked when queued, not when taken out, so each enters the queue at most
          // once.
          if (parent[static_cast<std::size_t>(m)] >= 0) continue;
          parent[static_cast<std::size_t>(m)] = n;
          open.push_back(m);
        }
    }
    length = 0;
    // Follows the parents back from the goal and counts steps. If the goal wasn't reached, its
    // parent is -1 and the loop ends at once.
    for (int n = goal; parent[static_cast<std::size_t>(n)] >= 0 && n != start; n = parent[static_cast<std::size_t>(n)]) ++length;
    benchmark::DoNotOptimize(parent.data());
  }
  // Steps plus one gives nodes, the unit BM_AStar256 reports. This search finds the fewest steps,
  // counting a diagonal like a straight one.
  state.counters["path_nodes"] = static_cast<double>(length + 1);
}
BENCHMARK(BM_BreadthFirst256);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv,
                              {{"BM_200WalkingOnPaths", "BM_200Standing"}, {"BM_AStar256", "BM_BreadthFirst256"}});
}
