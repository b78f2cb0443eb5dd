#pragma once
// The animation side of a combatant's model: the clip-event relay (`AnimationCallBack`), the
// state hooks authored on animator controller states, the touch steering (`CharacterCtrl`) and
// the afterimage trail (`AboutVFXGhostTrail`, as state: items with their age and opacity).
//
// Hooks that call a script function by name write one error line per hook and name when the
// function is missing, however often the state updates.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/animation/animator.h"
#include "engine/core/behaviour.h"
#include "engine/core/math.h"
#include "engine/core/time.h"

namespace engine {
class GameObject;
class AudioSource;
class Material;
}  // namespace engine

// Rewrites the controller's clip events: unnamed ones target "AniCallBack", which raises
// "callback_member_animation"(id, clip name); "AniCallBack1"(msg) calls the script function msg
// with (id, the gap between the playing clip's first two events).
class AnimationCallBack : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "AnimationCallBack"; }
  std::int32_t id = 0;
  engine::Handle<engine::Animator> animator;

  void Init(std::int32_t ownerId, engine::Animator* anim);
  void Reset();
  void AniCallBack();
  void AniCallBack1(const std::string& msg);
  bool OnAnimationEvent(const engine::AnimationEvent& event) override;

  static void RegisterType();
};

// A small piecewise-linear curve read from hook fields: [[time, value], ...] sorted by time.
struct HookCurve {
  std::vector<std::pair<float, float>> keys;
  float Evaluate(float t) const;
  static HookCurve FromJson(const nlohmann::json& j);
};

class Animator2Lua : public engine::StateMachineBehaviour {
public:
  std::int32_t ID = -1;
  bool action = false;
  std::string msg = "callback_animator_state";
  void OnStateEnter(engine::Animator&, const engine::AnimatorStateInfo&, int) override { action = true; }
  void OnStateUpdate(engine::Animator& animator, const engine::AnimatorStateInfo& info, int layer) override;

private:
  std::set<std::string> warned_;
};

class AnimatorRoll : public engine::StateMachineBehaviour {
public:
  void OnStateEnter(engine::Animator&, const engine::AnimatorStateInfo&, int) override;
  void OnStateExit(engine::Animator&, const engine::AnimatorStateInfo&, int) override;

private:
  std::set<std::string> warned_;
};

class AnimationLoopCount : public engine::StateMachineBehaviour {
public:
  std::int32_t LoopCount = 1;
  std::string TriggetEvent;
  std::int32_t _TriggetEvent = 0;
  void OnStateEnter(engine::Animator&, const engine::AnimatorStateInfo&, int) override;
  void OnStateUpdate(engine::Animator& animator, const engine::AnimatorStateInfo& info, int layer) override;
};

// Sets the global time scale from its curve while its state plays; every way of leaving the
// state (exit, a disabled or destroyed animator) puts the scale back to 1.
class AnimatorTimeScale : public engine::StateMachineBehaviour {
public:
  HookCurve TimerScale;
  bool isActive = false;
  std::string Signable;
  std::int32_t m_Signable = 0;
  void SetActive(std::int32_t signable, bool flag);
  void OnStateUpdate(engine::Animator& animator, const engine::AnimatorStateInfo& info, int layer) override;
  void OnStateExit(engine::Animator&, const engine::AnimatorStateInfo&, int) override { Restore(); }
  void OnStateInterrupted(engine::Animator&, const engine::AnimatorStateInfo&, int) override { Restore(); }
  ~AnimatorTimeScale() override { Restore(); }

private:
  void Restore();
  bool scaled_ = false;
};

class AnimatorIK : public engine::StateMachineBehaviour {
public:
  std::string TargetName = "IKTarget";
  engine::AvatarIKGoal avatarIK = engine::AvatarIKGoal::LeftHand;
  engine::Vector3 offset{0.0f};
  engine::Handle<engine::Transform> Target;
  HookCurve positionWeight;
  void OnStateIK(engine::Animator& animator, const engine::AnimatorStateInfo& info, int layer) override;
};

// Touch steering of a player model: turns node "Character" toward the drag once the drag is
// longer than √1000, and keeps following it until the touch ends. Never moves the model.
class CharacterCtrl {
public:
  explicit CharacterCtrl(engine::GameObject* model);
  ~CharacterCtrl();
  CharacterCtrl(const CharacterCtrl&) = delete;
  CharacterCtrl& operator=(const CharacterCtrl&) = delete;

  bool isDown = false;
  bool isMove = false;
  float gravity = 20.0f;
  float moveSpeed = 0.0f;
  engine::Vector3 disNormal{0.0f};
  engine::Handle<engine::GameObject> player;
  engine::Handle<engine::AudioSource> audioSource;

  // The drag length (squared) past which turning starts.
  static constexpr float kStartSquared = 1000.0f;

  void TouchMoved();
  void TouchEnded();
  void Dispose();

private:
  bool attached_ = false;
};

class AboutVFXGhostTrail : public engine::ScriptBehaviour {
public:
  AboutVFXGhostTrail() { messages_ = kLateUpdate; }
  const char* TypeName() const override { return "AboutVFXGhostTrail"; }
  struct Item {
    engine::Matrix4x4 Matrix{1.0f};
    float Age = 0.0f;
    float FadeLerp = 0.0f;
    float Alpha = 1.0f;
  };
  bool openGhostTrail = false;
  float intervalTime = 0.2f;
  float lifeTime = 0.5f;
  float fadeTime = 0.3f;
  float updateTime = 0.0f;
  std::vector<Item> ghostList;

  // One frame of the trail (LateUpdate): spawn, fade, age.
  void Advance(float dt);
  static void RegisterType();

protected:
  void LateUpdate() override { Advance(engine::Time::deltaTime()); }
};

// Registers the relay, the trail and the state hooks' factories.
void RegisterAnimatorHooks();
