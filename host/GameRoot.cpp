#include "host/GameRoot.h"

#include <array>

#include "engine/core/frame_driver.h"
#include "engine/lua/lua_client.h"
#include "engine/modules/modules.h"
#include "battle/BattleFolder.h"
#include "combatants/CombatantsFolder.h"
#include "devtests/DevtestsFolder.h"
#include "host/HostBaseFolder.h"
#include "host/HostFolder.h"
#include "hotupdate/HotupdateFolder.h"
#include "net/NetFolder.h"
#include "platform/PlatformFolder.h"
#include "presentation/PresentationFolder.h"
#include "projectiles/ProjectilesFolder.h"
#include "resources/ResourcesFolder.h"
#include "ui/UIFolder.h"

namespace GameRoot {

// A new system folder: its entry, one line here, below the folders it includes.
std::span<const SystemFolder* const> Folders() {
  static const std::array folders{
      &HostBaseFolder(),
      &ResourcesFolder(),
      &HostFolder(),
      &NetFolder(),
      &PlatformFolder(),
      &HotupdateFolder(),
      &CombatantsFolder(),
      &ProjectilesFolder(),
      &PresentationFolder(),
      &UIFolder(),
      &BattleFolder(),
      &DevtestsFolder(),
  };
  return folders;
}

namespace {

void Subscribe() {
  for (const SystemFolder* f : Folders())
    if (f->subscribe) f->subscribe();
}

}  // namespace

void Start() {
  static bool started = false;
  if (started) return;
  started = true;
  engine::modules::Initialise();
  for (const SystemFolder* f : Folders())
    if (f->registerTypes) f->registerTypes();
  Subscribe();
  engine::lua::LuaClient::SetScriptFaces(&BindScripts);
}

void BindScripts(engine::lua::LuaState& state) {
  engine::modules::BindScripts(state);
  for (const SystemFolder* f : Folders())
    if (f->bindScripts) f->bindScripts(state);
}

void ResetWorld() {
  // The world goes first: behaviours tearing down (the host's script state among them) may
  // still call the managers that the folders reset next.
  engine::FrameDriver::Reset();
  auto folders = Folders();
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    if ((*it)->reset) (*it)->reset();
  engine::modules::Reset();
  Subscribe();
}

void Shutdown() {
  engine::FrameDriver::Shutdown();
  engine::modules::Shutdown();
}

}  // namespace GameRoot
