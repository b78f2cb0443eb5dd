// The director's deaths as ragdolls: a dead combatant's model switched into ragdoll mode by the
// description it keeps under "Ragdoll", and back.

#include <cmath>

#include "battle/FightManager.h"
#include "combatants/RagdollAsset.h"
#include "engine/core/game_object.h"
#include "engine/physics/colliders.h"
#include "engine/physics/joints.h"
#include "engine/physics/rigidbody.h"
#include "host/SceneObjectHelper.h"

namespace {

// Throws engine::ScriptError for an object without named-node table (or a null one).
const RagdollAsset* DescriptionOf(engine::GameObject* model) {
  return dynamic_cast<const RagdollAsset*>(SceneObjectHelper::Get(model, "Ragdoll"));
}

}  // namespace

bool FightManager::OnDied(engine::GameObject* model) {
  const RagdollAsset* ragdoll = DescriptionOf(model);
  if (ragdoll == nullptr) return false;
  engine::Transform* root = model->transform();
  ragdoll->Launch(root);
  engine::Vector3 v = ragdoll->Velocity;
  if (engine::math::Dot(v, v) < 1.0f) v = engine::Vector3(0.0f, 50.0f, -10.0f);
  // The velocity is the model's: turned into the world by its root.
  if (auto* body = model->GetComponentInChildren<engine::Rigidbody>()) body->set_velocity(root->TransformDirection(v));
  return true;
}

void FightManager::RestDied(engine::GameObject* model) {
  if (model == nullptr) return;
  const RagdollAsset* ragdoll = DescriptionOf(model);
  if (ragdoll == nullptr) return;
  engine::Transform* root = model->transform();
  ragdoll->Rest(root);
  for (const auto& r : ragdoll->mCharacterJoints) r.Clear<engine::CharacterJoint>(root);
  for (const auto& r : ragdoll->mCapsuleColliders) r.Clear<engine::CapsuleCollider>(root);
  for (const auto& r : ragdoll->mRigidbodys) r.Clear<engine::Rigidbody>(root);
  for (const auto& r : ragdoll->mBoxColliders) r.Clear<engine::BoxCollider>(root);
  for (const auto& r : ragdoll->mSphereColliders) r.Clear<engine::SphereCollider>(root);
}
