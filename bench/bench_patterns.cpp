// The per-frame cost of the projectile's flight patterns and beams.
//
// 500 projectiles each running one pattern (a straight run through its end, a sideways S-curve,
// a homing missile and a timed glide, in turn), each projectile's step once a frame, beside the
// same motion computed in a plain loop over positions and rotations in the same run; and 20
// chasing beams testing 100 combatants each frame, beside the same sweep and squared-distance
// tests in a plain loop. Per entity: per projectile, per beam.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "battle/FightManager.h"
#include "bench/ratio_reporter.h"
#include "combatants/FightMember.h"
#include "engine/assets/animation_curve.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/math.h"
#include "engine/core/settings.h"
#include "engine/render/camera.h"
#include "host/GameRoot.h"
#include "host/PathHelper.h"
#include "host/RefObject.h"
#include "presentation/CameraCtrl.h"
#include "projectiles/FightBullet.h"
#include "resources/ABResources.h"
#include "tools/bundle_packer/packer.h"

namespace {

namespace fs = std::filesystem;
using engine::Quaternion;
using engine::Vector3;

// Split over four patterns by i % 4, which gives 125 projectiles of each.
constexpr int kPatterned = 500;
constexpr int kBeams = 20;
constexpr int kCombatants = 100;
constexpr float kFrame = 1.0f / 60.0f;
// 600 frames of 1/60 second are 10 seconds of flight, or 20 units at kPatternSpeed. The start
// positions and lengths below are chosen against these figures.
constexpr int kFramesMeasured = 600;
constexpr float kPatternSpeed = 2.0f;
constexpr float kLong = 1000.0f;  // lengths and durations no pattern reaches in the frames measured

// One asset holds both prefabs. The table on its root maps the keys Beam and Foe to nodes,
// matching the second part of the names "Skills/Beam" and "Skills/Foe" used below. Foe has a table
// of its own for its Body node.
const char* kSource = R"({"assets": [{"name": "Skills", "type": "GameObject", "node": {"name": "Skills",
  "components": [{"type": "NamedNodeTable", "fields": {"entries": [
    {"key": "Beam", "value": {"node": "Beam"}}, {"key": "Foe", "value": {"node": "Foe"}}]}}],
  "children": [
    {"name": "Beam", "children": [{"name": "StartPoint"}, {"name": "EndPoint"},
      {"name": "Ray", "components": [{"type": "VisualEffect"}]}]},
    {"name": "Foe", "components": [{"type": "NamedNodeTable", "fields": {"entries": [{"key": "Body", "value": {"node": "Foe/Body"}}]}}],
     "children": [
      {"name": "Rig", "components": [{"type": "Animator", "fields": {"controllerData": {
        "clips": [{"name": "Idle", "length": 1, "loop": true}], "layers": [{"states": [{"name": "Idle", "clip": "Idle"}]}]}}}]},
      {"name": "Body", "position": [0, 1, 0]}]}]}}]})";

// Holds what a benchmark creates for as long as it runs. The shared pointers keep projectiles,
// combatants and the curve alive; objects holds plain pointers and owns nothing.
struct World {
  std::vector<std::shared_ptr<FightBullet>> bullets;
  std::vector<std::shared_ptr<FightMember>> members;
  std::shared_ptr<engine::AnimationCurve> own;
  std::vector<engine::GameObject*> objects;
};

// Every call returns the same static World, emptied and set up again, so a reference from an
// earlier call sees its contents replaced.
World& FreshWorld() {
  static World world;
  // The bundle is packed once per process, and the process id in the folder name keeps two runs at
  // the same time apart. If packing fails, the exception leaves the static uninitialised, so the
  // next call tries again.
  static const fs::path root = [] {
    fs::path r = fs::temp_directory_path() / ("bench_patterns_" + std::to_string(::getpid()));
    fs::remove_all(r);
    fs::create_directories(r / "src");
    std::ofstream(r / "src" / "skills.bundle.json") << kSource;
    packer::PackResult p = packer::PackBundles((r / "src").string(), (r / "packaged").string(), engine::Settings::BundleKey());
    if (!p.ok) throw std::runtime_error(p.errors.front());
    return r;
  }();
  // The previous benchmark's projectiles and combatants are let go before the game world they
  // belonged to is reset.
  world = World{};
  GameRoot::Start();
  GameRoot::ResetWorld();
  PathHelper::SetFolders((root / "data").string(), (root / "packaged").string(), (root / "persist").string());
  ABResources::GetInstance()->Init();
  engine::GameObject* eye = engine::GameObject::Create("Camera");
  eye->set_tag("MainCamera");
  eye->AddComponent<engine::Camera>();
  engine::GameObject* rigRoot = engine::GameObject::Create("CameraRoot");
  FightManager::GetInstance()->cameraCtrl = engine::Handle<CameraCtrl>::From(rigRoot->AddComponent<CameraCtrl>());
  return world;
}

// Combatants on a grid far from every beam: the beams test them all and hit none.
void AddCombatants(World& w) {
  // Ids run from 1 to 100, while the grid index starts at 0. Index 37, for example, is id 38 at x
  // = 514, z = 6; the whole grid covers x from 500 to 518 and z from 0 to 18.
  FightManager* fm = FightManager::GetInstance();
  for (int i = 0; i < kCombatants; ++i)
    w.members.push_back(fm->CreateFightMember(i + 1, "Skills/Foe", static_cast<float>(i % 10) * 2.0f + 500.0f, 0.0f,
                                              static_cast<float>(i / 10) * 2.0f, 0.0f, 0.0f, 0.0f));
}

// Rows of 25, two units apart. Index 499 falls in column 24 of row 19, giving x = 48, z = 38.
Vector3 GridPoint(int i) { return Vector3(static_cast<float>(i % 25) * 2.0f, 0.0f, static_cast<float>(i / 25) * 2.0f); }

// A sideways offset over the flight's progress from 0 to 1: zero at both ends and 1 at the middle.
// Only the x axis has a curve.
std::shared_ptr<engine::AnimationCurve> SideCurve() {
  auto own = std::make_shared<engine::AnimationCurve>();
  own->curveX = std::make_shared<engine::AnimationCurve>(
      std::vector<engine::Keyframe>{{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 0, 0, 0}});
  return own;
}

void StepAll(const World& w) {
  for (const auto& b : w.bullets) b->Step();
}

void BM_PatternedProjectiles(benchmark::State& state) {
  World& w = FreshWorld();
  AddCombatants(w);
  w.own = SideCurve();
  FightManager* fm = FightManager::GetInstance();
  for (int i = 0; i < kPatterned; ++i) {
    auto b = fm->CreateFightBullet(1000 + i, "Skills/Beam", 0, 1, "none", 0, 0, 0, 0, 0, 0);
    const Vector3 p = GridPoint(i);
    b->SetPosition(p.x, p.y, p.z);
    // The curve is put on the projectile before any pattern is started, and on all four kinds
    // alike, so their set-up does not differ.
    b->GetBullet()->AddComponent<RefObject>()->objects.push_back(engine::Handle<engine::Object>(w.own));
    switch (i % 4) {
      // Ten units at two units per second take 5 seconds, so the end is reached halfway through
      // the frames measured and the second half times the run beyond it.
      case 0: b->TryBoundMove(p.x, p.y, p.z, p.x, p.y, p.z + 10.0f, kPatternSpeed); break;
      case 1: b->MoveSCurve(p.x, p.y, p.z + 10.0f, kPatternSpeed, kLong); break;
      // The ids start at 1, so 1 + i % 100 is the combatant that the plain loop finds at targets[i
      // % 100]. As i % 4 is 2 here, 25 different combatants are chased, by five projectiles each.
      case 2: b->ButtleMove(1 + i % kCombatants, kPatternSpeed, 1.0f); break;
      default: b->MoveLine1(p.x, p.y, p.z + kLong, kLong); break;
    }
    w.bullets.push_back(std::move(b));
  }
  // The frame time of the steps below; the engine's other stages stay out of the figure.
  engine::FrameDriver::Step(kFrame);
  // The first step of each pattern is taken before the timing starts, so work done once at the
  // start of a flight stays out of the figure.
  StepAll(w);
  for (auto _ : state) StepAll(w);
  // The rate over all iterations, inverted, is the time per projectile per frame: a frame of 50
  // microseconds is reported as 100 nanoseconds.
  state.counters["per_projectile"] =
      benchmark::Counter(static_cast<double>(kPatterned), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The fixed count keeps every flight within the distances worked out above. It also puts
// "/iterations:600" in the reported name, which main must repeat.
BENCHMARK(BM_PatternedProjectiles)->Unit(benchmark::kMicrosecond)->Iterations(kFramesMeasured);

// The same four motions on plain records.
void BM_PlainPatternLoop(benchmark::State& state) {
  // The meaning of t depends on kind: distance left to the end for 0, distance covered for 1, and
  // the fraction of the flight done for 3. Kind 2 steers by its rotation and leaves t alone.
  struct Shot {
    Vector3 pos{0.0f}, start{0.0f}, end{0.0f}, side{0.0f};
    Quaternion rot = engine::QuaternionIdentity();
    float t = 0;
    int kind = 0;
  };
  auto curve = SideCurve();
  std::vector<Vector3> targets;
  for (int i = 0; i < kCombatants; ++i)
    targets.emplace_back(static_cast<float>(i % 10) * 2.0f + 500.0f, 0.0f, static_cast<float>(i / 10) * 2.0f);
  std::vector<Shot> shots(kPatterned);
  for (int i = 0; i < kPatterned; ++i) {
    Shot& s = shots[static_cast<std::size_t>(i)];
    s.kind = i % 4;
    s.pos = s.start = GridPoint(i);
    s.end = s.start + Vector3(0.0f, 0.0f, s.kind == 0 ? 10.0f : kLong);
    s.t = s.kind == 0 ? 10.0f : 0.0f;
    // The flight's own right-hand direction, fixed at the start, along which the S-curve is
    // offset. The flights run along z, so this is the x axis.
    s.side = engine::math::LookRotation(s.end - s.start) * Vector3(1.0f, 0.0f, 0.0f);
  }
  const Vector3 level(0.0f, 0.0f, 1.0f);
  for (auto _ : state) {
    for (int i = 0; i < kPatterned; ++i) {
      Shot& s = shots[static_cast<std::size_t>(i)];
      switch (s.kind) {
        case 0: {
          s.t -= kPatternSpeed * kFrame;
          // Measured back from the end: t starts at 10 and loses 1/30 each frame, so it reaches
          // zero after about 300 frames and is negative from then on, which takes the shot through
          // its end.
          const Vector3 p = engine::math::MoveTowards(s.end, s.start, s.t);
          // The heading comes from the step just made, so it has to be computed before s.pos is
          // overwritten.
          s.rot = engine::math::LookRotation(p - s.pos);
          s.pos = p;
          break;
        }
        case 1:
          s.t += kPatternSpeed * kFrame;
          // The point on the straight line is kLong - t back from the end, which is t from the
          // start; the curve then pushes it sideways. After 60 frames t is 2, so the point is 998
          // from the end and the curve is read at 0.002.
          s.pos = engine::math::MoveTowards(s.end, s.start, kLong - s.t) +
                  s.side * engine::AnimationCurve::EvaluateAxis(curve->curveX, s.t / kLong);
          break;
        case 2: {
          const Vector3 to = targets[static_cast<std::size_t>(i % kCombatants)] - s.pos;
          // Closes 1/60 of the remaining turn each frame, so the shot swings round gradually
          // instead of snapping to its target.
          s.rot = engine::math::Lerp(s.rot, engine::math::LookRotation(to), kFrame);
          const Vector3 e = engine::math::EulerAngles(s.rot);
          // Dropping the x angle takes the pitch out, so the shot flies level whatever the height
          // of its target.
          s.rot = engine::math::Euler(0.0f, e.y, e.z);
          s.pos = s.pos + (s.rot * level) * (kPatternSpeed * kFrame);
          break;
        }
        default:
          // The position is taken before t advances, so the first frame shows the start point.
          // After 600 frames t is 0.01, ten units along.
          s.pos = engine::math::Lerp(s.start, s.end, s.t);
          s.t += kFrame / kLong;
          break;
      }
    }
    // Makes the results count as used; otherwise the compiler could drop the whole calculation.
    benchmark::DoNotOptimize(shots.data());
  }
  state.counters["per_projectile"] =
      benchmark::Counter(static_cast<double>(kPatterned), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainPatternLoop)->Unit(benchmark::kMicrosecond)->Iterations(kFramesMeasured);

void BM_ChasingBeams(benchmark::State& state) {
  World& w = FreshWorld();
  AddCombatants(w);
  FightManager* fm = FightManager::GetInstance();
  for (int i = 0; i < kBeams; ++i) {
    auto b = fm->CreateFightBullet(2000 + i, "Skills/Beam", 0, 1, "none", 0, 0, 0, 0, 0, 0);
    engine::GameObject* root = engine::GameObject::Create("Root");
    // The roots stand at x = 0 to 57 with each target 200 units ahead, so even the nearest
    // combatant, at x = 500, is more than 440 units from any beam.
    root->transform()->set_position(Vector3(static_cast<float>(i) * 3.0f, 0.0f, 0.0f));
    engine::GameObject* target = engine::GameObject::Create("Target");
    target->transform()->set_position(Vector3(static_cast<float>(i) * 3.0f, 0.0f, 200.0f));
    w.objects.push_back(root);
    w.objects.push_back(target);
    // The plain loop below uses the same two numbers, 100 as the beam's starting length and 4 as
    // the squared hit distance.
    b->BingyuSkill6(root, target, 100.0f, 4.0f);
    w.bullets.push_back(std::move(b));
  }
  engine::FrameDriver::Step(kFrame);
  StepAll(w);
  for (auto _ : state) StepAll(w);
  state.counters["per_beam"] =
      benchmark::Counter(static_cast<double>(kBeams), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChasingBeams)->Unit(benchmark::kMicrosecond)->Iterations(kFramesMeasured);

// The same chase and hit tests on plain records.
void BM_PlainBeamLoop(benchmark::State& state) {
  struct Beam {
    Vector3 root{0.0f}, end{0.0f}, goal{0.0f};
    float time = 0;
    // Combatants this beam has already hit, so that each counts once per beam.
    std::vector<int> ignore;
  };
  std::vector<Vector3> combatants;
  for (int i = 0; i < kCombatants; ++i)
    combatants.emplace_back(static_cast<float>(i % 10) * 2.0f + 500.0f, 0.0f, static_cast<float>(i / 10) * 2.0f);
  std::vector<Beam> beams(kBeams);
  for (int i = 0; i < kBeams; ++i) {
    Beam& b = beams[static_cast<std::size_t>(i)];
    b.root = Vector3(static_cast<float>(i) * 3.0f, 0.0f, 0.0f);
    b.goal = Vector3(static_cast<float>(i) * 3.0f, 0.0f, 200.0f);
    b.end = engine::math::MoveTowards(b.goal, b.root, 100.0f);
  }
  int hits = 0;
  for (auto _ : state) {
    for (Beam& b : beams) {
      // Covers 3% of the remaining gap per frame: from 100 units it shrinks to 97, then to about
      // 94.1, so the end keeps nearing its goal without a last step.
      b.end = engine::math::Lerp(b.end, b.goal, 0.03f);
      b.time += kFrame / 100.0f;
      for (int c = 0; c < kCombatants; ++c) {
        if (std::find(b.ignore.begin(), b.ignore.end(), c) != b.ignore.end()) continue;
        // Compares squares to save the root: a hit needs a distance below 2 units. With nobody in
        // reach the ignore list stays empty, and all 2,000 pairs of beam and combatant are tested
        // in every frame.
        if (engine::math::SqrMagnitude(combatants[static_cast<std::size_t>(c)] - b.end) >= 4.0f) continue;
        b.ignore.push_back(c);
        ++hits;
      }
    }
    benchmark::DoNotOptimize(beams.data());
    benchmark::DoNotOptimize(hits);
  }
  state.counters["per_beam"] =
      benchmark::Counter(static_cast<double>(kBeams), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainBeamLoop)->Unit(benchmark::kMicrosecond)->Iterations(kFramesMeasured);

}  // namespace

// Each pair names the measured benchmark first and its baseline second, with the suffix that the
// fixed iteration count adds.
int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv,
                              {{"BM_PatternedProjectiles/iterations:600", "BM_PlainPatternLoop/iterations:600"},
                               {"BM_ChasingBeams/iterations:600", "BM_PlainBeamLoop/iterations:600"}});
}
