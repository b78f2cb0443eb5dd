#pragma once
// Stunt cut-scenes and close-ups. A stunt plays a time-line asset on the time-line player of
// the map; its markers call TimeLineInit's operations on the cut-scene root (bind the character
// and the camera rig under the nodes "Player" and "Camera", zero their local poses, report
// events, play an animation, switch gravity, release). Events go to the script function the
// scripts named when they started the stunt. Close-up assets carry lurvanta_Closeup (drops the
// follow, plays its own time-line), Track (moves a target along weight curves) and Lookat.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/core/behaviour.h"
#include "engine/core/object.h"

class FightManager;
namespace engine {
class AnimationCurve;
class Transform;
}  // namespace engine

enum class CloseupEventType { HURT_EVENT = 1, DISAPPEAR_EVENT = 2 };

class TimeLineInit : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "TimeLineInit"; }

  engine::Handle<engine::Transform> origin;
  // "Player" -> the character's former parent, "Camera" -> the rig's former parent.
  std::map<std::string, engine::Handle<engine::Transform>> Parents;
  std::function<void(CloseupEventType)> OnFinish;

  // Moves this root and origin onto the "Character"-tagged object, keeps the former parents,
  // parents the character under "Player" and the rig under "Camera" (world poses kept) and
  // makes the battle release call Release (once, however often Init runs). Throws
  // engine::ScriptError without the tagged object, the rig or one of the nodes.
  void Init();
  // "Character" below "Player" and "Camera"'s first child at local zero pose, "Player"'s first
  // child at local zero position.
  void Zero();
  // OnFinish(EventID) when set.
  void TimeLineFinish(int EventID);
  // Waits until "Player" has a child, then plays the state on the first animator below it (speed
  // 1) each frame until it is the current state. A state the animator does not have, or no
  // animator, ends the routine with an error line.
  void PlayeAnimator(const std::string& name);
  // Every character controller on the "Character"-tagged object or below: disabled for true.
  void IgnoreGravity(bool flag);
  // Drops the battle release's call, then (ignoring failures) the shader globals "blackalpha"
  // and "_CharacterAlpha" := 0, the rig back under Parents["Camera"] and the character back
  // under Parents["Player"].
  void Release();

  static void RegisterType();

private:
  engine::Transform* Node(const char* name) const;
  engine::Handle<engine::Transform> boundCharacter_;
};

class lurvanta_Closeup : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "lurvanta_Closeup"; }
  // The rig on "CameraRoot" drops its follow; the first time-line player on this object or below
  // (inactive ones included) plays.
  void mStart();
  // For each child of the node `node` below this object, a routine moving contrllo toward it
  // along the child's Track weights until within 0.01 of it.
  void Run(engine::Transform* contrllo, const std::string& node);
  static void RegisterType();
};

class Track : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "Track"; }
  std::shared_ptr<engine::AnimationCurve> PWeight;
  std::shared_ptr<engine::AnimationCurve> RWeight;

  engine::Transform* Target() const { return target_.get(); }
  // Starts the move of target from its pose to this node's: each frame position by
  // PWeight(t), rotation by RWeight(t), t in scaled seconds; it ends within 0.001 of this
  // node's position, or (so a curve that stays below 1 cannot run for ever) when t has passed
  // the last key of both curves, with the end pose written. A null target stops the move.
  void set_Target(engine::Transform* target);
  static void RegisterType();

private:
  engine::Handle<engine::Transform> target_;
  engine::RoutineHandle move_;
};

class Lookat : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "Lookat"; }
  engine::Handle<engine::GameObject> target;
  // Turns this transform to look at target (nothing without one).
  void lookat();
  static void RegisterType();
};

namespace FightManagerStunts {

// The stunt state: true while a stunt cut-scene is considered to be playing.
bool isPlayStuntSkill(FightManager& fm);
// Starts a stunt cut-scene: drops the follow, plays the time-line asset at model path gameModel
// on the first time-line player below the map node MapID, and routes the events of the first
// active TimeLineInit there to the script function FunctionName(ParamName, event) through
// `call` (the script face's call). Any failure writes ".ab Package path error" with the cause
// and leaves the stunt state as it was before the call.
void PlayStuntSkill(FightManager& fm, const std::string& MapID, const std::string& gameModel,
                    std::function<void(int eventId)> call);
void Reset();

}  // namespace FightManagerStunts
