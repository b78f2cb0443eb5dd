// Script face of the director's hall operations, added to the class FightManager.

#include "battle/FightManager.h"
#include "battle/lua_FightManager.h"
#include "engine/core/game_object.h"
#include "engine/lua/class_builder.h"
#include "ui/HallUICtrl.h"

void BindFightManagerHall(engine::lua::LuaState& state) {
  engine::lua::ClassBuilder<FightManager>(state, "FightManager")
      .LivesForever()
      // fm.hallUICtrl -> the HallUICtrl of the last hall, or nil.
      .Property("hallUICtrl", [](const FightManager& fm) { return fm.hallUICtrl.get(); })
      // fm:InitHallUICtrl(path): loads the bundles "UI_Object" and the path's first segment.
      .Method("InitHallUICtrl", &FightManager::InitHallUICtrl)
      // fm:InitSandbox({path, ...}) -> the hall's mapList, or nil.
      .Method("InitSandbox", &FightManager::InitSandbox)
      // fm:GetSandbox(index) -> the map at index (from 0), or nil.
      .Method("GetSandbox", &FightManager::GetSandbox)
      // fm:SetSandboxCanTouch(flag) or fm:SetSandboxCanTouch(mapPath, flag)
      .Method("SetSandboxCanTouch", [](FightManager& fm, bool flag) { fm.SetSandboxCanTouch(flag); })
      .Method("SetSandboxCanTouch",
              [](FightManager& fm, const std::string& path, bool flag) { fm.SetSandboxCanTouch(path, flag); })
      .Method("InitSandboxCamPos", &FightManager::InitSandboxCamPos)
      .Method("SetMapMain", &FightManager::SetMapMain)
      // fm:GetMapDayOrNight() -> 0 day, 1 night
      .Method("GetMapDayOrNight", &FightManager::GetMapDayOrNight)
      .Method("SetUIObjToUIRoot", &FightManager::SetUIObjToUIRoot)
      .Commit();
}
