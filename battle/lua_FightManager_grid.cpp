// Script face of the director's obstacle grids, added to the class FightManager.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "battle/FightManager.h"
#include "battle/lua_FightManager.h"
#include "combatants/lua_Vector3.h"
#include "engine/core/game_object.h"
#include "engine/lua/class_builder.h"

// A grid as the scripts read it: its id, size and cells (the baked layout's root is left out).
struct MapInfoView {
  std::string mapID;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::int32_t> grids;
};

template <>
struct engine::lua::RecordFields<MapInfoView> {
  static constexpr auto fields =
      std::make_tuple(engine::lua::Field("mapID", &MapInfoView::mapID), engine::lua::Field("width", &MapInfoView::width),
                      engine::lua::Field("height", &MapInfoView::height), engine::lua::Field("grids", &MapInfoView::grids));
};

void BindFightManagerGrid(engine::lua::LuaState& state) {
  engine::lua::ClassBuilder<FightManager>(state, "FightManager")
      .LivesForever()
      .Method("create_random_obstacle", &FightManager::create_random_obstacle)
      .Method("load_obstacle_formConfig", &FightManager::load_obstacle_formConfig)
      .Method("init_obstacle_scene", &FightManager::init_obstacle_scene)
      .Method("LoadModel", &FightManager::LoadModel)
      .Method("init_obstacle_style", &FightManager::init_obstacle_style)
      .Method("GetRandomPositionList", &FightManager::GetRandomPositionList)
      .Method("GetIdleGridIndex", &FightManager::GetIdleGridIndex)
      .Method("Index2Position", &FightManager::Index2Position)
      .Method("GetLineObstacle", &FightManager::GetLineObstacle)
      // fm:GetMapInfo(id) -> {mapID, width, height, grids} of the grid filed under id, or nil.
      .Method("GetMapInfo",
              [](const FightManager& m, const std::string& id) -> std::optional<MapInfoView> {
                const auto it = m.maps.find(id);
                if (it == m.maps.end()) return std::nullopt;
                const MapInfo& info = *it->second;
                return MapInfoView{info.mapID, info.width, info.height, info.grids};
              })
      .Commit();
}
