// The per-frame cost of the camera rig: one frame of the driver with the rig following a moving
// combatant node (follow closure, x clamp, rotation ease), a shake asset cycling on the host's
// hook and a camera impulse always live on the rig's camera, beside the same frame of the same
// scene without rig, follow, shake or impulse, in the same run. Heap allocations per frame are
// counted for both.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "battle/FightManager.h"
#include "bench/counting_new.h"
#include "bench/ratio_reporter.h"
#include "combatants/FightMember.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/impulse/impulse.h"
#include "engine/render/camera.h"
#include "host/GameRoot.h"
#include "presentation/CameraCtrl.h"
#include "presentation/CameraShock.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

struct Scene {
  engine::GameObject* node = nullptr;
  CameraCtrl* rig = nullptr;
  engine::ImpulseSource* source = nullptr;
  std::shared_ptr<CameraShock> shock;
  float t = 0.0f;
};

// The main camera under "CameraRoot"; with `rig`, the rig follows combatant 1's node.
Scene Make(bool rig) {
  GameRoot::Start();
  GameRoot::ResetWorld();
  Scene s;
  engine::GameObject* root = engine::GameObject::Create("CameraRoot");
  engine::GameObject* eye = engine::GameObject::Create("Camera");
  eye->set_tag("MainCamera");
  eye->transform()->SetParent(root->transform(), false);
  eye->AddComponent<engine::Camera>();
  engine::GameObject* model = engine::GameObject::Create("Model");
  s.node = engine::GameObject::Create("CamNode");
  s.node->transform()->SetParent(model->transform(), false);
  if (!rig) return s;
  s.rig = root->AddComponent<CameraCtrl>();
  FightManager* fm = FightManager::GetInstance();
  auto member = std::make_shared<FightMember>();
  member->member = engine::Handle<engine::GameObject>::From(model);
  fm->MemberDict[1] = member;
  s.rig->SetRange(-5.0f, 5.0f);
  s.rig->BindTarget(1, "CamNode", 0);
  s.source = engine::GameObject::Create("Blast")->AddComponent<engine::ImpulseSource>();
  s.shock = std::make_shared<CameraShock>();
  s.shock->Direction = engine::Vector3(0.0f, 0.2f, 0.0f);
  s.shock->Frequency = 0.2f;
  for (int i = 0; i < 3; ++i) engine::FrameDriver::Step(kFrame);
  return s;
}

void Frame(Scene& s) {
  s.t += kFrame;
  s.node->transform()->set_position(engine::Vector3(10.0f * std::sin(s.t), 1.0f, s.t));
  if (s.source != nullptr && engine::ImpulseManager::ActiveCount() == 0) s.source->GenerateImpulse();
  if (s.shock && !s.shock->IsShaking()) s.shock->Shock();
  engine::FrameDriver::Step(kFrame);
}

void Run(benchmark::State& state, bool rig) {
  Scene s = Make(rig);
  Frame(s);
  const long before = benchcount::Allocations().load();
  long frames = 0;
  for (auto _ : state) {
    benchcount::Counting() = true;
    Frame(s);
    benchcount::Counting() = false;
    ++frames;
  }
  state.counters["allocs_per_frame"] =
      frames > 0 ? static_cast<double>(benchcount::Allocations().load() - before) / static_cast<double>(frames) : 0.0;
}

void BM_FrameWithoutRig(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_FrameWithoutRig);

void BM_FrameRigFollowShakeImpulse(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_FrameRigFollowShakeImpulse);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv, {{"BM_FrameRigFollowShakeImpulse", "BM_FrameWithoutRig"}});
}
