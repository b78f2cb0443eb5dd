#pragma once
// A behaviour on obstacle objects inside map templates: when it starts it announces its object
// to the scripts ("callback_create_custom_obstacle" with its index text and the object), which
// then adopt it with the director's CreateCustomFightObstacle.

#include <string>

#include "engine/core/behaviour.h"

enum class ObstacleType {
  custom = 0,
  woodenbox_forest = 1,
  woodenbox_lava = 2,
  woodenbox_iceland = 3,
  woodenbox_city = 4,
  woodenbowie_forest = 5,
  woodenbowie_lava = 6,
  woodenbowie_iceland = 7,
  woodenbowie_city = 8,
  watervat_forest = 9,
  watervat_iceland = 10,
  watervat_lava = 11,
  watervat_city = 12,
  grass = 13,
  grass_ice = 14,
};

// The enumeration name; empty for a value outside it.
const char* ObstacleTypeName(ObstacleType type);

class ObstacleCreator : public engine::ScriptBehaviour {
public:
  ObstacleCreator() { messages_ = 0; }
  const char* TypeName() const override { return "ObstacleCreator"; }

  ObstacleType obstacleType = ObstacleType::custom;
  std::string obstacleIndex;
  std::string index;

  static void RegisterType();

protected:
  void Start() override;
};
