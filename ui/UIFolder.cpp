#include "ui/UIFolder.h"

#include "engine/core/component_registry.h"
#include "engine/render/camera.h"
#include "ui/DebugGUI.h"
#include "ui/HallUICtrl.h"
#include "ui/LoaderFromAB.h"
#include "ui/ScreenShot.h"
#include "ui/UIManager.h"
#include "ui/UIPackageManager.h"
#include "ui/lua_ui.h"

namespace {

void RegisterTypes() {
  engine::ComponentRegistry::Register<DebugGUI>("DebugGUI").Field("m_UpdateShowDeltaTime", &DebugGUI::m_UpdateShowDeltaTime);
  engine::ComponentRegistry::Register<ScreenShot>("ScreenShot").Field("camera1", &ScreenShot::camera1);
  HallUICtrl::RegisterType();
}

void Reset() {
  UIManager::ResetForTests();
  UIPackageManager::ResetForTests();
  UIPackageManager::editorModeForTests.reset();
  HallUICtrl::deviceInputForTests.reset();
}

}  // namespace

const SystemFolder& UIFolder() {
  // The loaders go to the toolkit's factory at start-up (and again after each reset of the
  // engine, which forgets them).
  static const SystemFolder folder{"ui", &RegisterTypes, &BindUIScripts, &RegisterUILoaders, &Reset};
  return folder;
}
