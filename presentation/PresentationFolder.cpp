#include "presentation/PresentationFolder.h"

#include "battle/FightManager.h"
#include "engine/core/game_object.h"
#include "presentation/Bulet.h"
#include "presentation/CameraCtrl.h"
#include "presentation/CameraShock.h"
#include "presentation/CameraSteps.h"
#include "presentation/CutScenes.h"
#include "presentation/FightMusicManager.h"
#include "presentation/SceneLook.h"
#include "presentation/lua_presentation.h"
#include "presentation/lua_presentation_look.h"
#include "presentation/lua_steps.h"

namespace {

// The director, below this folder, finds its rig's behaviour through this look-up.
engine::Handle<CameraCtrl> FindCameraCtrl(engine::GameObject* rig) {
  return rig != nullptr ? engine::Handle<CameraCtrl>::From(rig->GetComponent<CameraCtrl>()) : engine::Handle<CameraCtrl>();
}

void RegisterTypes() {
  CameraCtrl::RegisterType();
  CameraShock::RegisterAssetType();
  EffectShock::RegisterType();
  CameraShack::RegisterType();
  Bulet::RegisterType();
  TimeLineInit::RegisterType();
  lurvanta_Closeup::RegisterType();
  Track::RegisterType();
  Lookat::RegisterType();
  FightManager::cameraCtrlFinder = &FindCameraCtrl;
  FightManagerLook::RegisterTypes();
}

void BindScripts(engine::lua::LuaState& state) {
  BindPresentation(state);
  BindPresentationLook(state);
}

void Reset() {
  FightMusicManager::ResetForTests();
  FightManagerLook::Reset();
}

void BindScripts(engine::lua::LuaState& state) {
  BindPresentation(state);
  BindCameraSteps(state);
}

void Reset() {
  CameraSequencer::Reset();
  FightManagerStunts::Reset();
}

}  // namespace

const SystemFolder& PresentationFolder() {
  static const SystemFolder folder{"presentation", &RegisterTypes, &BindScripts, nullptr, &Reset};
  return folder;
}
