#include "presentation/PresentationFolder.h"

#include "presentation/CameraCtrl.h"

const SystemFolder& PresentationFolder() {
  static const SystemFolder folder{"presentation", [] { CameraCtrl::RegisterType(); }, nullptr, nullptr, nullptr};
  return folder;
}
