// The battlefield's hot queries, each beside the loop it replaces, in the same run:
// - the fan and the circle query over 10, 100 and 1,000 combatants (per call; the counter
//   "allocs" is the heap allocations per call once the result list has grown), beside a plain
//   loop over a ready array of positions with the same tests into a reused list;
// - the obstacle-layer ray (GetLineObstacle) among 1,000 obstacle boxes, beside a brute-force
//   slab test of the ray against every box;
// - the blocking rescan of a 512 x 512 grid against the physics world (1,000 boxes), beside the
//   same walk over the cells with a probe that asks nothing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "battle/FightManager.h"
#include "bench/counting_new.h"
#include "bench/ratio_reporter.h"
#include "combatants/FightMember.h"
#include "engine/assets/named_node_table.h"
#include "engine/core/game_object.h"
#include "engine/core/layers.h"
#include "engine/pathfinding/astar_path.h"
#include "engine/pathfinding/grid_graph.h"
#include "engine/physics/colliders.h"
#include "engine/physics/physics.h"
#include "host/GameRoot.h"

namespace {

using engine::Vector3;

constexpr float kField = 100.0f;
constexpr int kBoxes = 1000;

std::vector<Vector3>& Positions() {
  static std::vector<Vector3> p;
  return p;
}

// A fresh world with n combatants strewn over the field (one in ten a boss).
FightManager& Members(int n) {
  static int made = -1;
  FightManager* fm = FightManager::GetInstance();
  if (made == n) return *fm;
  GameRoot::Start();
  GameRoot::ResetWorld();
  fm = FightManager::GetInstance();
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> at(-kField / 2, kField / 2);
  Positions().clear();
  for (int i = 0; i < n; ++i) {
    auto m = std::make_shared<FightMember>();
    engine::GameObject* model = engine::GameObject::Create("m" + std::to_string(i));
    model->AddComponent<engine::NamedNodeTable>();
    model->transform()->set_position(Vector3(at(rng), 0.0f, at(rng)));
    m->member = engine::Handle<engine::GameObject>::From(model);
    m->isBoss = i % 10 == 0;
    fm->MemberDict[i + 1] = m;
    Positions().push_back(model->transform()->position());
  }
  made = n;
  return *fm;
}

template <class Query>
void CountedQueries(benchmark::State& state, Query query) {
  query();  // the list grows to its size once
  long before = benchcount::Allocations().load();
  benchcount::Counting() = true;
  for (auto _ : state) benchmark::DoNotOptimize(query().data());
  benchcount::Counting() = false;
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(benchcount::Allocations().load() - before),
                                                benchmark::Counter::kAvgIterations);
}

void BM_FanQuery(benchmark::State& state) {
  FightManager& fm = Members(static_cast<int>(state.range(0)));
  CountedQueries(state, [&]() -> std::vector<std::int32_t>& { return fm.GetFanArearMember(0, 0, -1, 0, 0, 0, 30, 45); });
}
BENCHMARK(BM_FanQuery)->Arg(10)->Arg(100)->Arg(1000);

void BM_CircleQuery(benchmark::State& state) {
  FightManager& fm = Members(static_cast<int>(state.range(0)));
  CountedQueries(state, [&]() -> std::vector<std::int32_t>& { return fm.GetFanArearMemberToCircular(0, 0, 0, 20); });
}
BENCHMARK(BM_CircleQuery)->Arg(10)->Arg(100)->Arg(1000);

// Baseline: the fan test over a ready array of positions (same apex, radius, half angle).
void BM_PlainLoopOverPositions(benchmark::State& state) {
  Members(static_cast<int>(state.range(0)));
  const std::vector<Vector3>& p = Positions();
  std::vector<std::int32_t> out;
  out.reserve(p.size());
  const Vector3 dir(0, 0, 1);
  for (auto _ : state) {
    out.clear();
    for (std::size_t i = 0; i < p.size(); ++i) {
      const float d = engine::math::Magnitude(p[i]);
      if (i % 10 == 0 ? d <= 20.0f : d < 30.0f && engine::math::Angle(dir, p[i]) <= 45.0f)
        out.push_back(static_cast<std::int32_t>(i + 1));
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlainLoopOverPositions)->Arg(10)->Arg(100)->Arg(1000);

struct Boxes {
  std::vector<Vector3> centres;
  std::vector<Vector3> rays;  // start, end pairs
};

Boxes& ObstacleField() {
  static Boxes b = [] {
    Members(0);
    Boxes f;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> at(-kField / 2, kField / 2);
    for (int i = 0; i < kBoxes; ++i) {
      auto* go = engine::GameObject::Create("o" + std::to_string(i));
      go->set_layer(10);
      go->transform()->set_position(Vector3(at(rng), 0.5f, at(rng)));
      go->AddComponent<engine::BoxCollider>()->set_size(Vector3(1.0f));
      f.centres.push_back(go->transform()->position());
    }
    for (int i = 0; i < 64; ++i) {
      f.rays.push_back(Vector3(at(rng), 0.5f, at(rng)));
      f.rays.push_back(Vector3(at(rng), 0.5f, at(rng)));
    }
    engine::Physics::SyncTransforms();
    return f;
  }();
  return b;
}

void BM_LineObstacleRay(benchmark::State& state) {
  Boxes& b = ObstacleField();
  FightManager& fm = *FightManager::GetInstance();
  engine::Physics::set_autoSyncTransforms(false);
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    const Vector3& s = b.rays[(i % 64) * 2];
    const Vector3& e = b.rays[(i % 64) * 2 + 1];
    ++i;
    hits += fm.GetLineObstacle(s.x, s.y, s.z, e.x, e.y, e.z) ? 1 : 0;
  }
  engine::Physics::set_autoSyncTransforms(true);
  state.counters["hit"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LineObstacleRay);

// Baseline: the slab test of the segment against every unit box.
void BM_BruteForceRay(benchmark::State& state) {
  Boxes& b = ObstacleField();
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    const Vector3& s = b.rays[(i % 64) * 2];
    const Vector3 d = b.rays[(i % 64) * 2 + 1] - s;
    ++i;
    bool hit = false;
    for (const Vector3& c : b.centres) {
      float t0 = 0.0f, t1 = 1.0f;
      for (int a = 0; a < 3 && t0 <= t1; ++a) {
        const float lo = c[a] - 0.5f - s[a], hi = c[a] + 0.5f - s[a];
        if (std::fabs(d[a]) < 1e-9f) {
          if (lo > 0.0f || hi < 0.0f) t0 = 2.0f;
          continue;
        }
        float ta = lo / d[a], tb = hi / d[a];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
      }
      if (t0 <= t1) {
        hit = true;
        break;
      }
    }
    hits += hit ? 1 : 0;
  }
  state.counters["hit"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BruteForceRay);

engine::AstarPath& BigGrid() {
  static engine::AstarPath* astar = [] {
    ObstacleField();
    auto* a = engine::GameObject::Create("Pathfinder")->AddComponent<engine::AstarPath>();
    a->AddGridGraph({512, 512, 0.25f, Vector3(-64, 0, -64), 2.0f});
    return a;
  }();
  return *astar;
}

void BM_GridRescan512(benchmark::State& state) {
  BigGrid();
  engine::GameObject* ground = engine::GameObject::Create("Ground");
  for (auto _ : state) FightManager::GetInstance()->ScenePathScan(ground);
  engine::DestroyImmediate(ground);
}
BENCHMARK(BM_GridRescan512)->Unit(benchmark::kMillisecond);

// Baseline: the same walk over the cells with a probe that asks nothing.
void BM_GridWalk512(benchmark::State& state) {
  engine::GridGraph* g = BigGrid().gridGraph();
  const engine::AstarPath::CellProbe nothing = [](const Vector3& c, float) { return c.x > 1e9f; };
  for (auto _ : state) g->Scan(&nothing);
}
BENCHMARK(BM_GridWalk512)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv,
                              {{"BM_FanQuery/10", "BM_PlainLoopOverPositions/10"},
                               {"BM_FanQuery/100", "BM_PlainLoopOverPositions/100"},
                               {"BM_FanQuery/1000", "BM_PlainLoopOverPositions/1000"},
                               {"BM_CircleQuery/10", "BM_PlainLoopOverPositions/10"},
                               {"BM_CircleQuery/100", "BM_PlainLoopOverPositions/100"},
                               {"BM_CircleQuery/1000", "BM_PlainLoopOverPositions/1000"},
                               {"BM_LineObstacleRay", "BM_BruteForceRay"},
                               {"BM_GridRescan512", "BM_GridWalk512"}});
}
