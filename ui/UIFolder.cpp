#include "ui/UIFolder.h"

#include "ui/LoaderFromAB.h"
#include "ui/UIManager.h"
#include "ui/UIPackageManager.h"
#include "ui/lua_ui.h"

namespace {

void Reset() {
  UIManager::ResetForTests();
  UIPackageManager::ResetForTests();
  UIPackageManager::editorModeForTests.reset();
}

}  // namespace

const SystemFolder& UIFolder() {
  // The loaders go to the toolkit's factory at start-up (and again after each reset of the
  // engine, which forgets them).
  static const SystemFolder folder{"ui", nullptr, &BindUIScripts, &RegisterUILoaders, &Reset};
  return folder;
}
