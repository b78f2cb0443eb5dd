#pragma once
// Animation assets: clips (length, loop, clip events) and animator controllers (parameters and
// layers of named states with transitions). Clips are shared: every animator using a controller
// sees the same clip objects, so an edit of a clip's events reaches all of them.
//
// Controller JSON (asset type "AnimatorController", or inline on an Animator as "controllerData"):
//   {"parameters": [{"name": "Speed", "type": "Float", "default": 1}, {"name": "Hit", "type": "Trigger"}],
//    "clips": [{"name": "Run", "length": 0.8, "loop": true,
//               "events": [{"time": 0.2, "functionName": "", "stringParameter": "", "floatParameter": 0, "intParameter": 0}]}],
//    "layers": [{"name": "Base Layer", "defaultState": "Idle", "states": [
//        {"name": "Run", "clip": "Run", "speed": 1,
//         "behaviours": [{"type": "SomeStateBehaviour", "fields": {...}}],
//         "transitions": [{"to": "Idle", "exitTime": 1.0,
//                          "conditions": [{"parameter": "Hit", "mode": "If"}]}]},
//        {"name": "Idle", "length": 1, "loop": true}]}]}
// A state may carry "rootMotion": [x, y, z] (see AnimatorState::rootMotion).
// A state without "clip" takes "length" (seconds, default 1) and "loop" (default false). Parameter
// types: "Float", "Int", "Bool", "Trigger". Condition modes: "If", "IfNot" (bools and triggers),
// "Greater", "Less", "Equals", "NotEqual" (with "threshold"). A transition with "exitTime" waits
// until the state's normalised time reaches it; one without waits for its conditions only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/behaviour.h"
#include "engine/core/object.h"

namespace engine {

class AnimationClip : public Object {
public:
  AnimationClip() = default;
  AnimationClip(std::string name, float length, bool loop) : Object(std::move(name)), length_(length), loop_(loop) {}
  const char* TypeName() const override { return "AnimationClip"; }

  float length() const { return length_; }
  bool isLooping() const { return loop_; }
  // Sorted by time.
  const std::vector<AnimationEvent>& events() const { return events_; }
  // Replaces the clip's events (sorted by time on the way in).
  void set_events(std::vector<AnimationEvent> events);

private:
  float length_ = 1.0f;
  bool loop_ = false;
  std::vector<AnimationEvent> events_;
};

enum class AnimatorControllerParameterType { Float, Int, Bool, Trigger };

struct AnimatorControllerParameter {
  std::string name;
  std::int32_t nameHash = 0;
  AnimatorControllerParameterType type = AnimatorControllerParameterType::Float;
  float defaultFloat = 0.0f;
  int defaultInt = 0;
  bool defaultBool = false;
};

enum class AnimatorConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };

struct AnimatorCondition {
  AnimatorConditionMode mode = AnimatorConditionMode::If;
  std::int32_t parameterHash = 0;
  float threshold = 0.0f;
};

struct AnimatorTransition {
  int destination = -1;  // state index in the layer
  bool hasExitTime = false;
  float exitTime = 1.0f;  // normalised time
  std::vector<AnimatorCondition> conditions;
};

// A state behaviour record as authored on a state; the animator makes one instance per record.
struct StateBehaviourRecord {
  std::string type;
  nlohmann::json fields;
};

struct AnimatorState {
  std::string name;
  std::int32_t nameHash = 0;      // hash of the short name
  std::int32_t fullPathHash = 0;  // hash of "<layer name>.<state name>"
  std::shared_ptr<AnimationClip> clip;  // null for a state with its own length
  float length = 1.0f;
  bool loop = false;
  float speed = 1.0f;
  // Root motion: the model's velocity while the state plays, units per second of state time
  // along the animator object's own axes ("rootMotion": [x, y, z]); zero for a state in place.
  float rootMotion[3] = {0.0f, 0.0f, 0.0f};
  std::vector<AnimatorTransition> transitions;
  std::vector<StateBehaviourRecord> behaviours;
};

struct AnimatorLayer {
  std::string name;
  int defaultState = 0;
  std::vector<AnimatorState> states;
  // Index of the state with this short-name hash, -1 when none.
  int FindState(std::int32_t nameHash) const;
};

class AnimatorController : public Object {
public:
  AnimatorController() = default;
  const char* TypeName() const override { return "AnimatorController"; }

  // Builds a controller from its JSON; null with a reason in `error` for a malformed one.
  static std::shared_ptr<AnimatorController> FromJson(const nlohmann::json& j, std::string& error);

  const std::vector<AnimatorControllerParameter>& parameters() const { return parameters_; }
  const std::vector<AnimatorLayer>& layers() const { return layers_; }
  // Every clip of the controller, in authoring order.
  const std::vector<std::shared_ptr<AnimationClip>>& animationClips() const { return clips_; }
  // The first clip with exactly this name; null when none.
  AnimationClip* FindClip(const std::string& name) const;

private:
  std::vector<AnimatorControllerParameter> parameters_;
  std::vector<AnimatorLayer> layers_;
  std::vector<std::shared_ptr<AnimationClip>> clips_;
};

// Registers the asset types "AnimatorController" and "AnimationClip" (a clip alone:
// {"length": .., "loop": .., "events": [..]}).
void RegisterAnimationAssetTypes();

}  // namespace engine
