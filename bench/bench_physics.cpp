// A sphere overlap among 1,000 colliders (boxes and spheres strewn over a 100 x 100 field, as a
// battle's combatants, obstacles and projectiles are): the physics query (dbvt broadphase, then
// the exact shape test for the few candidates) beside the plain loop a caller would write
// without it (every collider's world position read and distance-tested). The plain loop over a
// ready array of positions is shown as a second baseline, and the query with the transform sync
// that queries run by default (every collider's pose compared), for what that costs.

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <random>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/modules/modules.h"
#include "engine/physics/colliders.h"
#include "engine/physics/physics.h"

namespace {

using engine::Collider;
using engine::Vector3;

constexpr int kColliders = 1000;
constexpr float kField = 100.0f;
constexpr float kRadius = 5.0f;

struct Field {
  std::vector<Collider*> colliders;
  std::vector<Vector3> positions;
  std::vector<Vector3> centres;  // the query centres, cycled
};

Field& TheField() {
  static Field field = [] {
    engine::modules::Initialise();
    engine::modules::Reset();
    Field f;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> at(-kField / 2, kField / 2);
    for (int i = 0; i < kColliders; ++i) {
      auto* go = engine::GameObject::Create("c" + std::to_string(i));
      go->transform()->set_position(Vector3(at(rng), 0.0f, at(rng)));
      Collider* c = nullptr;
      if (i % 2 == 0) {
        auto* box = go->AddComponent<engine::BoxCollider>();
        box->set_size(Vector3(1.0f, 2.0f, 1.0f));
        c = box;
      } else {
        auto* sphere = go->AddComponent<engine::SphereCollider>();
        sphere->set_isTrigger(i % 4 == 1);
        c = sphere;
      }
      f.colliders.push_back(c);
      f.positions.push_back(go->transform()->position());
    }
    for (int i = 0; i < 64; ++i) f.centres.push_back(Vector3(at(rng), 0.0f, at(rng)));
    engine::Physics::SyncTransforms();
    return f;
  }();
  return field;
}

void BM_OverlapSphereQuery(benchmark::State& state) {
  Field& f = TheField();
  engine::Physics::set_autoSyncTransforms(false);
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    auto hits = engine::Physics::OverlapSphere(f.centres[i++ % f.centres.size()], kRadius);
    found += hits.size();
    benchmark::DoNotOptimize(hits.data());
  }
  state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
  engine::Physics::set_autoSyncTransforms(true);
}
BENCHMARK(BM_OverlapSphereQuery);

void BM_OverlapSphereQueryWithSync(benchmark::State& state) {
  Field& f = TheField();
  std::size_t i = 0;
  for (auto _ : state) {
    auto hits = engine::Physics::OverlapSphere(f.centres[i++ % f.centres.size()], kRadius);
    benchmark::DoNotOptimize(hits.data());
  }
}
BENCHMARK(BM_OverlapSphereQueryWithSync);

// Baseline: every collider's world position, distance-tested (centres only, as such a loop is).
void BM_PlainLoopOverColliders(benchmark::State& state) {
  Field& f = TheField();
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    Vector3 centre = f.centres[i++ % f.centres.size()];
    std::vector<Collider*> hits;
    for (Collider* c : f.colliders) {
      Vector3 d = c->transform()->position() - centre;
      if (d.x * d.x + d.y * d.y + d.z * d.z <= kRadius * kRadius) hits.push_back(c);
    }
    found += hits.size();
    benchmark::DoNotOptimize(hits.data());
  }
  state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlainLoopOverColliders);

// Second baseline: the same loop over a ready array of positions.
void BM_PlainLoopOverPositionArray(benchmark::State& state) {
  Field& f = TheField();
  std::size_t i = 0;
  for (auto _ : state) {
    Vector3 centre = f.centres[i++ % f.centres.size()];
    std::vector<int> hits;
    for (int k = 0; k < kColliders; ++k) {
      Vector3 d = f.positions[static_cast<std::size_t>(k)] - centre;
      if (d.x * d.x + d.y * d.y + d.z * d.z <= kRadius * kRadius) hits.push_back(k);
    }
    benchmark::DoNotOptimize(hits.data());
  }
}
BENCHMARK(BM_PlainLoopOverPositionArray);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv,
                              {{"BM_OverlapSphereQuery", "BM_PlainLoopOverColliders"},
                               {"BM_OverlapSphereQuery", "BM_PlainLoopOverPositionArray"},
                               {"BM_OverlapSphereQueryWithSync", "BM_PlainLoopOverColliders"}});
}
