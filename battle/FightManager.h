#pragma once
// The battle's central manager: every battle entity the scripts create, filed by the scripts'
// ids, the entities' look-ups of each other, the effect play throttle, and the state the battle
// shares. One instance, made on first request and kept for the life of the process.
//
// The class is one, its operations live in files by theme and layer:
//   FightManager.cpp           look-ups, game state, effect throttle (game_battle_core, below the
//                              entity folders, which call these)
//   FightManager_entities.cpp  entity creation, deletion and the battle's teardown (game_battle,
//                              above the entity folders)
// Entity folders call only operations defined in game_battle_core.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/EffectConfig.h"
#include "engine/core/delegate.h"
#include "engine/core/object.h"
#include "host/Singleton.h"

namespace engine {
class GameObject;
class AnimationCurve;
}  // namespace engine

class FightMember;
class FightBullet;
class FightObstacle;
class FightEffect;
class FightCoin;
class FightProp;
class CameraCtrl;

class FightManager : public Singleton<FightManager> {
public:
  FightManager();

  // Fields, in the order the battle reads them.
  int isGameStart = 0;
  engine::Handle<engine::GameObject> MainCamera;
  engine::Handle<CameraCtrl> cameraCtrl;
  std::map<int, std::shared_ptr<FightMember>> MemberDict;
  std::map<int, std::shared_ptr<FightBullet>> BulletDict;
  std::map<int, std::shared_ptr<FightObstacle>> ObstacleDict;
  std::vector<std::shared_ptr<FightEffect>> effectDict;
  std::map<std::string, std::shared_ptr<FightEffect>> loopEffectDict;
  std::map<std::string, std::vector<std::shared_ptr<FightCoin>>> coinPool;
  int cointCount = 0;
  std::vector<std::shared_ptr<FightProp>> propList;
  std::string lastSceneName;
  std::shared_ptr<engine::AnimationCurve> curve;
  std::map<std::int32_t, std::shared_ptr<EffectConfig>> effectConfigs;
  engine::ActionList<> OnRelease;

  // Look-ups, game state and the effect play throttle (FightManager.cpp).
  // Replaces the play-throttle rules from a JSON array of {"path", "time_second", "time_max"}.
  void LoadEffectConfig(const std::string& json);
  // Whether the effect key (an effect's bundle file name) may start now; counts the start.
  bool isAllowPlayEffect(const std::string& key);
  std::map<std::int32_t, std::int32_t> Count;

  // Entity creation, deletion and teardown (FightManager_entities.cpp).
  // Set-up failures (a model against its entity's contract, values that are not finite, no
  // camera rig for a combatant) raise a script error and file nothing. A new entity under a
  // used id takes the entry; the old one is not disposed (a warning line names the id).
  std::shared_ptr<FightMember> CreateFightMember(std::int32_t id, const std::string& model, float x, float y, float z,
                                                 float fx, float fy, float fz);
  std::shared_ptr<FightEffect> CreateFightEffect(const std::string& model, float x, float y, float z, float fx,
                                                 float fy, float fz, const std::string& state);
  std::shared_ptr<FightEffect> CreateCameraEffect(const std::string& model, float x, float y, float z, float fx,
                                                  float fy, float fz, const std::string& state);
  std::shared_ptr<FightEffect> CreateLoopEffect(const std::string& model, float x, float y, float z, float fx,
                                                float fy, float fz);
  std::shared_ptr<FightEffect> StopLoopEffect(const std::string& model, bool destroy);
  std::shared_ptr<FightObstacle> CreateFightObstacle(std::int32_t id, const std::string& model, float x, float y,
                                                     float z, float fx, float fy, float fz);
  std::shared_ptr<FightObstacle> CreateCustomFightObstacle(std::int32_t id, engine::GameObject* object);
  std::shared_ptr<FightObstacle> CreateTriggerObstacle(const std::string& model, std::int32_t id, float x, float y,
                                                       float z, float sx, float sy, float sz, float fx, float fy,
                                                       float fz);
  void DelFightMember(std::int32_t id);
  void DelFightObstacle(std::int32_t id);
  void DelFightEffect(std::int32_t id) {}
  // The battle's teardown: OnRelease once, then the combatants, obstacles and effects disposed.
  void Release();
};
