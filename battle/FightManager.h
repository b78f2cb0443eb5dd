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

  // Entity creation, deletion and teardown (FightManager_entities.cpp).
};
