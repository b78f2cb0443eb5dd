// Ragdolls: one physics step with 30 fallen ragdolls (three bodies and two character joints
// each, lying on a ground box) beside the same 90 bodies without joints; and one model switched
// into ragdoll mode by its description and cleared again beside the same components put on and
// removed by hand, without paths or records.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "battle/ComponentRefrence.h"
#include "bench/ratio_reporter.h"
#include "combatants/RagdollAsset.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/time.h"
#include "engine/modules/modules.h"
#include "engine/physics/colliders.h"
#include "engine/physics/joints.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"

namespace {

using engine::GameObject;
using engine::Vector3;

// At three bodies and two joints each, this makes 90 bodies and 60 joints.
constexpr int kDolls = 30;

// Root > Hips > Spine > Head, a unit apart in height.
GameObject* Skeleton(const Vector3& at) {
  GameObject* root = GameObject::Create("Doll");
  root->transform()->set_position(at);
  GameObject* parent = root;
  // The hips sit 1 above the root and each further bone 0.5 above its parent, so the bones stand
  // at heights 1, 1.5 and 2, the same as the positions in Description.
  float y = 1.0f;
  for (const char* name : {"Hips", "Spine", "Head"}) {
    GameObject* bone = GameObject::Create(name);
    bone->transform()->SetParent(parent->transform(), false);
    bone->transform()->set_localPosition(Vector3(0, y, 0));
    parent = bone;
    y = 0.5f;
  }
  return root;
}

// Builds plain data and touches no scene object, so one description can serve many dolls and
// outlast a reset of the modules. Without joints, the bodies and spheres stay exactly the same.
std::shared_ptr<RagdollAsset> Description(bool joints) {
  auto made = std::make_shared<RagdollAsset>();
  RagdollAsset& a = *made;
  const char* const paths[] = {"Hips", "Hips/Spine", "Head"};
  for (int i = 0; i < 3; ++i) {
    RigidbodyRagdoll body;
    body.Path = paths[i];
    // The masses are 3, 2 and 1 from the hips up; the benchmark by hand sets the same ones.
    body.mass = 3.0f - static_cast<float>(i);
    body.useGravity = true;
    body.detectCollisions = true;
    body.maxAngularVelocity = 7.0f;
    body.position = Vector3(0, 1.0f + 0.5f * static_cast<float>(i), 0);
    a.mRigidbodys.push_back(body);
    SphereColliderRagdoll sphere;
    sphere.Path = paths[i];
    sphere.radius = 0.2f;
    a.mSphereColliders.push_back(sphere);
    // The hips have no bone before them and so get no joint. Each other bone is tied to the one
    // before it in paths.
    if (joints && i > 0) {
      CharacterRagdoll j;
      j.Path = paths[i];
      j.connectedBody = paths[i - 1];
      j.axis = Vector3(0, 1, 0);
      j.swingAxis = Vector3(1, 0, 0);
      j.autoConfigureConnectedAnchor = true;
      // A force this large is out of reach in this scene, so no joint breaks and the number of
      // joints timed stays constant.
      j.breakForce = 1e30f;
      j.lowTwistLimit.limit = -20.0f;
      j.highTwistLimit.limit = 20.0f;
      j.swing1Limit.limit = 30.0f;
      j.swing2Limit.limit = 30.0f;
      a.mCharacterJoints.push_back(j);
    }
  }
  return made;
}

// 30 dolls launched and left to fall for two seconds, so the step timed is that of resting ones.
void Field(bool joints) {
  engine::modules::Initialise();
  engine::modules::Reset();
  engine::Time::set_fixedDeltaTime(0.02f);
  GameObject* ground = GameObject::Create("Ground");
  // With a height of 1, the ground's centre at -0.5 puts its top at y = 0, right under the dolls'
  // roots.
  ground->transform()->set_position(Vector3(0, -0.5f, 0));
  ground->AddComponent<engine::BoxCollider>()->set_size(Vector3(200, 1, 200));
  static const auto withJoints = Description(true), without = Description(false);
  for (int i = 0; i < kDolls; ++i) {
    // Six to a row and 3 units apart, so the 30 dolls take up 15 by 12 units, well inside the
    // ground.
    const Vector3 at(static_cast<float>(i % 6) * 3.0f, 0.0f, static_cast<float>(i / 6) * 3.0f);
    (joints ? withJoints : without)->Launch(Skeleton(at)->transform());
  }
  // 100 stages at the fixed step of 0.02 set above.
  for (int i = 0; i < 100; ++i) engine::Physics::PhysicsStage();
}

void BM_StepThirtyRagdolls(benchmark::State& state) {
  Field(true);
  for (auto _ : state) engine::Physics::PhysicsStage();
}
BENCHMARK(BM_StepThirtyRagdolls);

void BM_StepNinetyLooseBodies(benchmark::State& state) {
  Field(false);
  for (auto _ : state) engine::Physics::PhysicsStage();
}
BENCHMARK(BM_StepNinetyLooseBodies);

void BM_LaunchAndClearByDescription(benchmark::State& state) {
  engine::modules::Initialise();
  engine::modules::Reset();
  const auto description = Description(true);
  const RagdollAsset& ragdoll = *description;
  GameObject* doll = Skeleton(Vector3(0));
  for (auto _ : state) {
    ragdoll.Launch(doll->transform());
    ragdoll.Rest(doll->transform());
    // The joints are removed first because they hold on to the bodies. With all three kinds gone,
    // the next iteration launches onto a bare skeleton again.
    for (const auto& r : ragdoll.mCharacterJoints)
      if (auto* c = r.GetComponent<engine::CharacterJoint>(doll->transform())) engine::DestroyImmediate(c);
    for (const auto& r : ragdoll.mRigidbodys)
      if (auto* c = r.GetComponent<engine::Rigidbody>(doll->transform())) engine::DestroyImmediate(c);
    for (const auto& r : ragdoll.mSphereColliders)
      if (auto* c = r.GetComponent<engine::SphereCollider>(doll->transform())) engine::DestroyImmediate(c);
  }
}
BENCHMARK(BM_LaunchAndClearByDescription);

void BM_LaunchAndClearByHand(benchmark::State& state) {
  engine::modules::Initialise();
  engine::modules::Reset();
  GameObject* doll = Skeleton(Vector3(0));
  std::vector<GameObject*> bones;
  // Follows the first child down from the root, giving Hips, Spine, Head in that order. This is
  // done once before the timing, so the version by hand pays nothing for finding bones.
  for (engine::Transform* t = doll->transform()->GetChild(0); t != nullptr;
       t = t->childCount() > 0 ? t->GetChild(0) : nullptr)
    bones.push_back(t->gameObject());
  for (auto _ : state) {
    std::vector<engine::Component*> added;
    for (std::size_t i = 0; i < bones.size(); ++i) {
      auto* body = bones[i]->AddComponent<engine::Rigidbody>();
      body->set_mass(3.0f - static_cast<float>(i));
      added.push_back(body);
      auto* sphere = bones[i]->AddComponent<engine::SphereCollider>();
      sphere->set_radius(0.2f);
      added.push_back(sphere);
    }
    // Runs after every bone has its body, since each joint connects to the body of the bone before
    // it.
    for (std::size_t i = 1; i < bones.size(); ++i) {
      auto* j = bones[i]->AddComponent<engine::CharacterJoint>();
      j->set_connectedBody(bones[i - 1]->GetComponent<engine::Rigidbody>());
      j->set_axis(Vector3(0, 1, 0));
      j->set_swingAxis(Vector3(1, 0, 0));
      // Putting joints at the front makes them the first to be destroyed below. The list ends up
      // as the head's joint, the spine's joint, then body and sphere for each bone, eight
      // components in all.
      added.insert(added.begin(), j);
    }
    for (engine::Component* c : added) engine::DestroyImmediate(c);
  }
}
BENCHMARK(BM_LaunchAndClearByHand);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv,
                              {{"BM_StepThirtyRagdolls", "BM_StepNinetyLooseBodies"},
                               {"BM_LaunchAndClearByDescription", "BM_LaunchAndClearByHand"}});
}
