// The per-frame cost of 200 live combatants: one frame of the driver (the engine's stages and
// behaviours, with each combatant's visibility relay projecting its "Body" into the main
// camera) followed by the host's update hook (each combatant's step), beside the same frame of
// the same scene with no combatant, in the same run.

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "battle/FightManager.h"
#include "combatants/FightMember.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/settings.h"
#include "engine/render/camera.h"
#include "host/GameLoop.h"
#include "host/GameRoot.h"
#include "host/PathHelper.h"
#include "presentation/CameraCtrl.h"
#include "resources/ABResources.h"
#include "tools/bundle_packer/packer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCombatants = 200;
constexpr float kFrame = 1.0f / 60.0f;

// A combatant template like the game's: named nodes, an animator, a body trigger with a rigid
// body, a skinned body.
const char* kSource = R"({"assets": [{"name": "Bench", "type": "GameObject", "node": {"name": "Bench",
  "components": [{"type": "NamedNodeTable", "fields": {"entries": [{"key": "Knight", "value": {"node": "Knight"}}]}}],
  "children": [{"name": "Knight", "components": [
      {"type": "NamedNodeTable", "fields": {"entries": [
        {"key": "Body", "value": {"node": "Knight/Body"}}, {"key": "Collider", "value": {"node": "Knight/Collider"}}]}}],
    "children": [
      {"name": "Rig", "components": [{"type": "Animator", "fields": {"controllerData": {
        "clips": [{"name": "Idle", "length": 1, "loop": true}], "layers": [{"states": [{"name": "Idle", "clip": "Idle"}]}]}}}]},
      {"name": "Body", "position": [0, 1, 0], "components": [
        {"type": "SkinnedMeshRenderer", "fields": {"bounds": {"center": [0, 0, 0], "extents": [0.5, 1, 0.25]}}}]},
      {"name": "Collider", "components": [
        {"type": "BoxCollider", "fields": {"center": [0, 1, 0], "size": [1, 2, 1]}},
        {"type": "Rigidbody", "fields": {"isKinematic": true}}]}]}]}}]})";

struct Battle {
  std::vector<std::shared_ptr<FightMember>> members;
};

// The scene: the main camera, the rig with its shadow parent, and the combatants on a grid.
Battle& Scene(int combatants) {
  static Battle battle;
  static int made = -1;
  if (made == combatants) return battle;
  static const fs::path root = [] {
    fs::path r = fs::temp_directory_path() / ("bench_combatants_" + std::to_string(::getpid()));
    fs::remove_all(r);
    fs::create_directories(r / "src");
    std::ofstream(r / "src" / "bench.bundle.json") << kSource;
    packer::PackResult p = packer::PackBundles((r / "src").string(), (r / "packaged").string(), engine::Settings::BundleKey());
    if (!p.ok) throw std::runtime_error(p.errors.front());
    return r;
  }();
  battle.members.clear();
  GameRoot::Start();
  GameRoot::ResetWorld();
  PathHelper::SetFolders((root / "data").string(), (root / "packaged").string(), (root / "persist").string());
  ABResources::GetInstance()->Init();
  engine::GameObject* eye = engine::GameObject::Create("Camera");
  eye->set_tag("MainCamera");
  eye->transform()->set_position(engine::Vector3(0.0f, 10.0f, -30.0f));
  eye->AddComponent<engine::Camera>();
  engine::GameObject* rigRoot = engine::GameObject::Create("CameraRoot");
  engine::GameObject::Create("ShadowProjectorObjects");
  FightManager* fm = FightManager::GetInstance();
  fm->cameraCtrl = engine::Handle<CameraCtrl>::From(rigRoot->AddComponent<CameraCtrl>());
  for (int i = 0; i < combatants; ++i) {
    auto m = fm->CreateFightMember(i + 1, "Bench/Knight", static_cast<float>(i % 20) * 2.0f - 20.0f, 0.0f,
                                   static_cast<float>(i / 20) * 2.0f, 0.0f, 0.0f, 0.0f);
    m->isNpc = true;
    battle.members.push_back(std::move(m));
  }
  for (int i = 0; i < 3; ++i) engine::FrameDriver::Step(kFrame);  // Awake, Start, first contacts
  made = combatants;
  return battle;
}

void Frame() {
  engine::FrameDriver::Step(kFrame);
  GameLoop::onUpdate.Fire();
}

void BM_FrameWithoutCombatants(benchmark::State& state) {
  Scene(0);
  for (auto _ : state) Frame();
}
BENCHMARK(BM_FrameWithoutCombatants);

void BM_FrameWith200Combatants(benchmark::State& state) {
  Battle& b = Scene(kCombatants);
  for (auto _ : state) Frame();
  state.counters["combatants"] = static_cast<double>(b.members.size());
}
BENCHMARK(BM_FrameWith200Combatants);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv,
                              {{"BM_FrameWith200Combatants", "BM_FrameWithoutCombatants"}});
}
