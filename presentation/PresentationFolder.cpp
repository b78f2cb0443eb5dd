/*
 * Joins the presentation code to the rest of the program through one table of callbacks.
 * RegisterTypes registers the component types and fills the hooks by which other code reaches the
 * camera, the audio and the quality probe; BindScripts exposes the features to Lua; Reset returns
 * the shared state to its start and connects the camera hooks again.
 */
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
  // A null rig gives an empty handle, so the caller need not test the rig first.
  return rig != nullptr ? engine::Handle<CameraCtrl>::From(rig->GetComponent<CameraCtrl>()) : engine::Handle<CameraCtrl>();
}

// The camera steps' sound and quality-probe steps play through the battle audio and run the
// probe of the scene look.
void ConnectCameraSteps() {
  // The manager is fetched on each call, not captured, so the hook holds no pointer to an instance
  // that a reset may replace.
  CameraSequencer::Get().playSound = [](const std::string& name) { FightMusicManager::GetInstance()->Play(name, false); };
  CameraSequencer::Get().qualityProbe = [](CameraCtrl& rig, const std::string& configJson) {
    rig.StartCoroutine(FightManagerLook::Setting(*FightManager::GetInstance(), configJson));
  };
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
  ConnectCameraSteps();
}

void BindScripts(engine::lua::LuaState& state) {
  BindPresentation(state);
  BindPresentationLook(state);
  BindCameraSteps(state);
}

void Reset() {
  FightMusicManager::ResetForTests();
  FightManagerLook::Reset();
  CameraSequencer::Reset();
  // Must follow CameraSequencer::Reset, so that the sequencer used from now on has its sound and
  // probe hooks.
  ConnectCameraSteps();
  FightManagerStunts::Reset();
}

}  // namespace

const SystemFolder& PresentationFolder() {
  // Built on the first call and kept for the rest of the program, so callers may hold on to the
  // reference.
  static const SystemFolder folder{"presentation", &RegisterTypes, &BindScripts, nullptr, &Reset};
  return folder;
}
