#pragma once
// The animator: plays the states of a controller (an asset, or one read inline from the node
// format), keeps its parameters and delivers clip events. Advanced in the animation stage by
// Time::deltaTime() × speed while enabled on an active object (a disabled animator keeps its pose
// and its time; state exit hooks are not called on disabling).
//
// One frame of a layer: pending exit / entry hooks, the time step, the clip events crossed by the
// step (each event once per cycle of a looping state, once for a non-looping one, in time order),
// OnStateUpdate, then the first transition whose conditions hold (a trigger it tests is consumed).
// Play changes the state at once; the hooks of the change run at the next advance.
// Disabling the animator (or deactivating or destroying its object) calls OnStateInterrupted on
// the behaviours of every entered current state, at once; OnStateExit does not run then.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/animation/animator_controller.h"
#include "engine/core/behaviour.h"
#include "engine/core/math.h"

namespace engine {

class Animator;

struct AnimatorStateInfo {
  std::int32_t shortNameHash = 0;
  std::int32_t fullPathHash = 0;
  // Whole cycles plus the fraction; grows past 1 while the state plays, looping or not.
  float normalizedTime = 0.0f;
  float length = 0.0f;  // seconds of one cycle
  float speed = 1.0f;
  bool loop = false;
  bool IsName(std::string_view name) const;
};

struct AnimatorClipInfo {
  AnimationClip* clip = nullptr;
  float weight = 1.0f;
};

// Hook points for behaviours attached to controller states (created per animator from the
// state's "behaviours" records through StateBehaviourRegistry).
class StateMachineBehaviour {
public:
  virtual ~StateMachineBehaviour() = default;
  virtual void OnStateEnter(Animator& animator, const AnimatorStateInfo& info, int layer) {}
  virtual void OnStateUpdate(Animator& animator, const AnimatorStateInfo& info, int layer) {}
  virtual void OnStateExit(Animator& animator, const AnimatorStateInfo& info, int layer) {}
  // After OnStateUpdate, for behaviours that move inverse-kinematics goals.
  virtual void OnStateIK(Animator& animator, const AnimatorStateInfo& info, int layer) {}
  // The animator stopped advancing while the state was current and entered (disabled, its
  // object deactivated or destroyed): OnStateExit will not run for this entry.
  virtual void OnStateInterrupted(Animator& animator, const AnimatorStateInfo& info, int layer) {}
};

enum class AvatarIKGoal { LeftFoot = 0, RightFoot = 1, LeftHand = 2, RightHand = 3 };

class StateBehaviourRegistry {
public:
  using Factory = std::function<std::unique_ptr<StateMachineBehaviour>(const nlohmann::json& fields)>;
  // Replaces an earlier factory of the same name.
  static void Register(const std::string& type, Factory factory);
  static void Unregister(const std::string& type);
  // Null with a warning line for an unknown type.
  static std::unique_ptr<StateMachineBehaviour> Create(const std::string& type, const nlohmann::json& fields);
};

class Animator : public Behaviour {
public:
  Animator();
  ~Animator() override;
  const char* TypeName() const override { return "Animator"; }

  const std::shared_ptr<AnimatorController>& runtimeAnimatorController() const { return controller_; }
  // Starts again from each layer's default state with default parameter values.
  void set_runtimeAnimatorController(std::shared_ptr<AnimatorController> controller);

  float speed() const { return speed_; }
  // A value that is not finite is refused with an error line.
  void set_speed(float speed);

  // Plays the state on the layer from the normalised time (0 by default), also when it is the
  // current state. An unknown state or layer gives a warning line and changes nothing.
  void Play(std::string_view stateName, int layer = 0, float normalizedTime = 0.0f);
  void Play(std::int32_t stateNameHash, int layer = 0, float normalizedTime = 0.0f);
  bool HasState(int layer, std::int32_t stateNameHash) const;

  // Layer 0 when asked out of range (with a warning line); zeros without a controller.
  AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
  std::vector<AnimatorClipInfo> GetCurrentAnimatorClipInfo(int layer) const;
  int layerCount() const;

  // Parameters by name or name hash. An unknown name or a type mismatch gives a warning line and
  // a neutral result.
  void SetFloat(std::string_view name, float value);
  void SetFloat(std::int32_t hash, float value);
  float GetFloat(std::string_view name) const;
  void SetInteger(std::string_view name, int value);
  void SetInteger(std::int32_t hash, int value);
  int GetInteger(std::string_view name) const;
  void SetBool(std::string_view name, bool value);
  void SetBool(std::int32_t hash, bool value);
  bool GetBool(std::string_view name) const;
  // A trigger stays set until a transition consumes it or ResetTrigger clears it.
  void SetTrigger(std::string_view name);
  void SetTrigger(std::int32_t hash);
  void ResetTrigger(std::string_view name);
  void ResetTrigger(std::int32_t hash);
  bool GetTriggerSet(std::string_view name) const;
  const std::vector<AnimatorControllerParameter>& parameters() const;

  // The first state behaviour of type T created for this animator (states entered so far or not).
  template <class T>
  T* GetBehaviour() {
    EnsureBehaviours();
    for (auto& layer : behaviours_)
      for (auto& state : layer)
        for (auto& b : state)
          if (auto* t = dynamic_cast<T*>(b.get())) return t;
    return nullptr;
  }

  // Inverse-kinematics goals, recorded for the pose (nothing is solved here). Weights are
  // clamped to 0..1; values that are not finite are refused with an error line.
  void SetIKPosition(AvatarIKGoal goal, const Vector3& position);
  void SetIKPositionWeight(AvatarIKGoal goal, float weight);
  Vector3 GetIKPosition(AvatarIKGoal goal) const;
  float GetIKPositionWeight(AvatarIKGoal goal) const;

  // Root motion: with it on, each advance moves the object by the current states' rootMotion
  // velocity (rotated by the object's rotation) times the state time advanced.
  bool applyRootMotion = false;

  // Advances by deltaTime seconds of animation time (already scaled; speed is not applied).
  // The animation stage calls it with Time::deltaTime() × speed.
  void Update(float deltaTime);

  // Engine internal: every animator to advance, in enabling order.
  static void AdvanceAll();
  static void ResetAll();

  // The inline controller record ("controllerData") as read from the node format.
  nlohmann::json controllerData;
  std::shared_ptr<AnimatorController> controllerField;  // "controller": an asset reference

protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

private:
  struct Value {
    float f = 0.0f;
    int i = 0;
    bool b = false;
  };
  struct LayerState {
    int state = -1;
    double time = 0.0;        // seconds in the state
    bool entering = false;    // OnStateEnter due
    int exiting = -1;         // state whose OnStateExit is due
    AnimatorStateInfo exitInfo;
    double eventFrom = 0.0;   // events after this time are due (the time itself too when inclusive)
    bool eventFromInclusive = true;
  };
  friend struct AnimatorFields;

  void EnsureBound();
  void Bind();
  void EnsureBehaviours();
  // The parameter's value slot, or null with a warning line naming `label`.
  Value* Slot(std::int32_t hash, AnimatorControllerParameterType type, const char* op, std::string_view label);
  const Value* Slot(std::int32_t hash, AnimatorControllerParameterType type, const char* op,
                    std::string_view label) const;
  void Enter(int layer, int state, float normalizedTime);
  AnimatorStateInfo InfoOf(int layer) const;
  // False when a receiver changed the state or destroyed the animator (the step stops there).
  bool FireEvents(int layer, const AnimatorState& st, double from, bool inclusive, double to);
  void Deliver(const AnimationEvent& e);
  bool ConditionsHold(const AnimatorTransition& t, float normalizedTime);
  void CallHooks(int layer, int state, int which, const AnimatorStateInfo& info);

  std::shared_ptr<AnimatorController> controller_;
  float speed_ = 1.0f;
  std::map<std::int32_t, Value> values_;
  std::vector<LayerState> layers_;
  // Per layer, per state: the state's behaviour instances.
  std::vector<std::vector<std::vector<std::unique_ptr<StateMachineBehaviour>>>> behaviours_;
  bool behavioursMade_ = false;
  bool bound_ = false;
  std::uint64_t generation_ = 0;  // bumped on every state change
  Vector3 ikPosition_[4] = {Vector3(0.0f), Vector3(0.0f), Vector3(0.0f), Vector3(0.0f)};
  float ikWeight_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

void RegisterAnimatorComponent();

}  // namespace engine
