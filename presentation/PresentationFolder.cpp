#include "presentation/PresentationFolder.h"

#include "battle/FightManager.h"
#include "engine/core/game_object.h"
#include "presentation/CameraCtrl.h"

namespace {

// The director, below this folder, finds its rig's behaviour through this look-up.
engine::Handle<CameraCtrl> FindCameraCtrl(engine::GameObject* rig) {
  return rig != nullptr ? engine::Handle<CameraCtrl>::From(rig->GetComponent<CameraCtrl>()) : engine::Handle<CameraCtrl>();
}

void RegisterTypes() {
  CameraCtrl::RegisterType();
  FightManager::cameraCtrlFinder = &FindCameraCtrl;
}

}  // namespace

const SystemFolder& PresentationFolder() {
  static const SystemFolder folder{"presentation", &RegisterTypes, nullptr, nullptr, nullptr};
  return folder;
}
