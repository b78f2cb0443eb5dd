#pragma once
// A sandbox of projectile effects on scene objects set in a development scene: a point kept at
// a distance and angle beyond an end point, a laser end point that slides to its target, and
// electric shocks drawn with visual-effect graphs from `bullet` to the objects of `gos`.

#include <functional>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "host/TimerSpawnHelp.h"

namespace engine {
class GameObject;
class Transform;
}  // namespace engine

class NewBehaviourScript : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "NewBehaviourScript"; }
  static void RegisterComponentType();

  // end + (look rotation start→end, turned by angle degrees about the world up) forward × distance.
  static engine::Vector3 GetDirectionPosition(const engine::Vector3& start, const engine::Vector3& end, float distance,
                                              float angle);

  // Places "EndPoint" (below bullet) on the first object's "Body", then after 0.1 s slides it 10 %
  // of the way per step toward that object + the flattened bullet→Body direction × line_distance,
  // until within √0.1. No first object: nothing. A missing node is a ScriptError.
  void PlayLaseEffect(int target_member_id, float line_distance, float damageLeng, float speed);
  // Shows bullet and draws effect i from it to object i's "Center" for one second, then hides
  // bullet. No effects: nothing more; more objects than effects is a ScriptError.
  void ElectricShockTarget(const std::vector<int>& targets);
  // Shows bullet and instantiates the first child of its node "VFX" under "VFX" for 0.4 s; its
  // effect's "EndPoint" follows the first object's "Center" for 0.3 s. No "VFX": nothing more.
  void ElectricShockOneTarget(const std::vector<int>& targets);

  std::function<void()> action;
  engine::Handle<engine::Transform> StartPoint;
  engine::Handle<engine::Transform> EndPoint;
  engine::Handle<engine::Transform> Result;
  float Distance = 0.0f;
  float Angle = 0.0f;
  bool Triggert = false;
  TimeManager::TimerSpawnHelp mTimer;
  engine::Handle<engine::GameObject> bullet;
  std::vector<engine::Handle<engine::GameObject>> gos;

protected:
  void Start() override;
  void Update() override;
};
