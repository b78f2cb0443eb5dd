#pragma once
// One obstacle of the battlefield: a model instance or an adopted scene object, tagged and
// layered "Obstacle", with a box collider. While it stands (alive, active, its collider solid)
// it blocks the cells under its collider's world bounds in every grid of the active path-finding
// instance; moving, scaling, turning it into a trigger, hiding or disposing it updates those
// cells. Shared with the scripts: a disposed obstacle answers without engine object.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "battle/TriggerEvent.h"
#include "engine/core/game_object.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "host/TimerSpawnHelp.h"

namespace engine {
class Animator;
class AstarPath;
class BoxCollider;
class GridGraph;
}  // namespace engine

class FightObstacle {
public:
  FightObstacle() = default;
  virtual ~FightObstacle();
  FightObstacle(const FightObstacle&) = delete;
  FightObstacle& operator=(const FightObstacle&) = delete;

  // Missing template: "FightObstacle.Initialize: game_model:<path> 为空", no object (the step
  // stays attached). Values that are not finite: script error, nothing made.
  void Initialize(std::int32_t id, const std::string& path, float x, float y, float z, float fx, float fy, float fz);
  // Adopts a scene object as it stands; a null object does nothing.
  void InitializeCustom(engine::GameObject* object, std::int32_t id);

  void SetPosition(float x, float y, float z);
  void SetEulerAngles(float x, float y, float z);
  void SetLocalEuler(float x, float y, float z);
  void SetScale(float x, float y, float z);
  engine::Vector3 GetPosition() const;
  engine::GameObject* GetGameObject() const { return obstacle.get(); }
  std::int32_t GetId() const { return id; }
  // true: shown at once; false: hidden 0.1 s later (a second call replaces the waiting hide).
  void SetActive(bool active);
  bool IsAvtive() const;
  void SetTrigger(bool trigger);
  void PlayAnimation(const std::string& state, float percent);
  void ChangeTag(const std::string& tag);
  // Unknown layer: "Layer中不存在,请手动添加LayerName", nothing changes.
  void ChangeLayer(const std::string& layer);
  // Corners of the collider's bottom face: front-right, front-left, back-right, back-left.
  std::vector<engine::Vector3> GetColliderRect() const;
  virtual void Dispose();

  // The grid cells this obstacle blocks now (sum over the active instance's grids).
  int BlockedGraphCount() const { return static_cast<int>(tokens_.size()); }

  engine::Handle<engine::GameObject> obstacle;
  engine::Handle<engine::Animator> animator;
  std::int32_t id = 0;
  engine::Handle<engine::BoxCollider> collider;
  engine::Handle<TriggerEvent> triggerEvent;
  TimeManager::TimerSpawnHelp mTimer;

private:
  void StepTimers() { mTimer.Update(); }
  void SetUp(bool withEnterAction);
  // Frees the cells blocked so far and blocks those under the collider as it stands now.
  void UpdateGrid();
  void FreeGrid();

  bool attached_ = false;
  engine::Handle<engine::AstarPath> pathfinder_;
  std::vector<std::pair<engine::GridGraph*, int>> tokens_;
};
