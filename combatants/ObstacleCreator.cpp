/*
 * Works out the text that identifies an obstacle to the scripts, then sends it with the object in
 * a single call at Start.
 */
#include "combatants/ObstacleCreator.h"

#include <array>

#include "engine/core/component_registry.h"
#include "host/EventManager.h"
#include "host/EventNames.h"

// The enum value is the position in the table, so both must keep the same order: 10 gives
// watervat_iceland.
const char* ObstacleTypeName(ObstacleType type) {
  static constexpr std::array<const char*, 15> kNames = {
      "custom", "woodenbox_forest", "woodenbox_lava", "woodenbox_iceland", "woodenbox_city",
      "woodenbowie_forest", "woodenbowie_lava", "woodenbowie_iceland", "woodenbowie_city", "watervat_forest",
      "watervat_iceland", "watervat_lava", "watervat_city", "grass", "grass_ice"};
  // A negative value becomes a huge unsigned one, so the single upper check covers both ends.
  const auto i = static_cast<std::size_t>(type);
  return i < kNames.size() ? kNames[i] : "";
}

void ObstacleCreator::RegisterType() {
  engine::ComponentRegistry::Register<ObstacleCreator>("ObstacleCreator")
      .Field("obstacleType", &ObstacleCreator::obstacleType)
      .Field("obstacleIndex", &ObstacleCreator::obstacleIndex)
      .Field("index", &ObstacleCreator::index);
}

void ObstacleCreator::Start() {
  // Overwrites whatever value the registered field index held before.
  index = obstacleType == ObstacleType::custom ? obstacleIndex : std::string(ObstacleTypeName(obstacleType));
  EventManager::GetInstance()->CallLuaFunc(EventNames::CALLBACK_CREATE_CUSTOM_OBSTACLE, index, gameObject());
}
