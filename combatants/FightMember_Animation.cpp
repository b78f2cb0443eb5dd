// Animation operations of a combatant, touch steering and the afterimage trail.
#include <cmath>

#include "combatants/AnimatorHooks.h"
#include "combatants/FightMember.h"
#include "engine/animation/animator.h"
#include "engine/audio/audio.h"
#include "engine/core/hash.h"
#include "engine/core/log.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/tween/tween.h"
#include "host/SceneObjectHelper.h"

using engine::GameObject;
using engine::Vector3;

namespace {

void LogPlay(GameObject* model, const std::string& state, float speedValue, float speedpercent) {
  engine::Debug::Log((model ? model->name() : std::string()) + " play " + state + " speed " + std::to_string(speedValue) +
                     " (" + std::to_string(speedpercent) + "%)");
}

}  // namespace

// The speed is a percentage, so 150 plays at 1.5. Zero freezes the member by switching the
// animator off and returns before the state or speed is changed.
void FightMember::PlayAnimation(const std::string& state, float speedpercent) {
  engine::Animator* anim = animator.get();
  if (anim == nullptr) return;
  if (speedpercent == 0.0f) {
    anim->set_enabled(false);
    return;
  }
  // Needed because an earlier call with zero may have switched the animator off.
  anim->set_enabled(true);
  anim->Play(state, 0, 0.0f);
  anim->set_speed(speedpercent / 100.0f);
  LogPlay(member.get(), state, anim->speed(), speedpercent);
}

// Sets the name both as a trigger and as a bool; AnimatorClear resets both kinds. It does not
// switch a frozen animator back on.
void FightMember::SetAnimationTrigger(const std::string& trigger, float speedpercent) {
  engine::Animator* anim = animator.get();
  if (anim == nullptr) return;
  anim->SetTrigger(trigger);
  anim->SetBool(trigger, true);
  anim->set_speed(speedpercent / 100.0f);
  LogPlay(member.get(), trigger, anim->speed(), speedpercent);
}

// Resumes at the speed last set: 150 percent, then a freeze with 0, then this call continues at
// 1.5.
void FightMember::ContinuePlayAnimator() {
  if (engine::Animator* anim = animator.get()) anim->set_enabled(true);
}

// Float and integer parameters keep their values.
void FightMember::AnimatorClear() {
  engine::Animator* anim = animator.get();
  if (anim == nullptr) return;
  for (const auto& p : anim->parameters()) {
    if (p.type == engine::AnimatorControllerParameterType::Bool) anim->SetBool(p.nameHash, false);
    else if (p.type == engine::AnimatorControllerParameterType::Trigger) anim->ResetTrigger(p.nameHash);
  }
}

// Compares short name hashes on layer 0, so the state must be given without a layer prefix.
bool FightMember::HashState(const std::string& state) {
  engine::Animator* anim = animator.get();
  if (anim == nullptr) return false;
  return anim->GetCurrentAnimatorStateInfo(0).shortNameHash == engine::StringToHash(state);
}

// Gives the clip's own length, whatever the animator speed: a clip of length 2 still reports 2 at
// 200 percent. A missing animator, controller or clip gives 0.
float FightMember::GetAnimationTime(const std::string& clip) {
  engine::Animator* anim = animator.get();
  if (anim == nullptr || !anim->runtimeAnimatorController()) return 0.0f;
  engine::AnimationClip* c = anim->runtimeAnimatorController()->FindClip(clip);
  return c != nullptr ? c->length() : 0.0f;
}

// Starts no animation itself; it only hands the count and next trigger to the loop behaviour, if
// the animator has one.
void FightMember::SetAnimation(const std::string&, const std::string& nextTriggerName, std::int32_t count) {
  engine::Animator* anim = animator.get();
  if (anim == nullptr) return;
  if (auto* loop = anim->GetBehaviour<AnimationLoopCount>()) {
    loop->LoopCount = count;
    loop->TriggetEvent = nextTriggerName;
  }
}

void FightMember::SetIKTarget(float x, float y, float z) {
  GameObject* model = member.get();
  if (model == nullptr) return;
  // The node is searched for once and then kept. A failed search is repeated on the next call.
  if (IKTarget.get() == nullptr)
    IKTarget = engine::Handle<engine::Transform>::From(SceneObjectHelper::FindFrist(model->transform(), "IKTarget"));
  if (engine::Transform* t = IKTarget.get()) t->set_position(Vector3(x, y, z));
}

void FightMember::TouchBegin(float x, float y) {
  if (CharacterCtrl* steering = ct.get()) {
    steering->moveSpeed = moveSpeed;
    steering->isDown = true;
    // The touch's vertical axis becomes negated z, with no height: (0.5, 1) gives (0.5, 0, -1).
    steering->disNormal = Vector3(x, 0.0f, -y);
  }
}

void FightMember::TouchEnd() {
  if (CharacterCtrl* steering = ct.get()) steering->TouchEnded();
  if (engine::AudioSource* source = audioSource.get()) {
    source->set_clip(nullptr);
    source->loop = false;
    source->Stop();
  }
}

void FightMember::DoFlash(float duration, std::int32_t loop) {
  engine::Renderer* r = renderer.get();
  if (r == nullptr) return;
  engine::Material* m = r->material();
  if (m == nullptr) return;
  // An earlier flash must stop first, or two tweens would drive the same value.
  engine::Tweens::Kill(m);
  m->SetFloat("_Fresnel", 0.0f);
  // One flash is a rise and a fall, hence two loops: 3 flashes of duration 0.2 make 6 legs, 1.2 in
  // total, ending back at 0.
  engine::Tweens::Float(m, "_Fresnel", 1.0f, duration)->SetLoops(loop >= 0 ? 2 * loop : -1, engine::LoopType::Yoyo);
}

void FightMember::SetGhostTrail(bool open) {
  engine::Renderer* r = renderer.get();
  if (r == nullptr) return;
  // Looked up on the renderer's own object and kept once found.
  if (ghostTrail.get() == nullptr && r->gameObject() != nullptr)
    ghostTrail = engine::Handle<AboutVFXGhostTrail>::From(r->gameObject()->GetComponent<AboutVFXGhostTrail>());
  if (AboutVFXGhostTrail* trail = ghostTrail.get()) trail->openGhostTrail = open;
}
