#include "presentation/PresentationFolder.h"

const SystemFolder& PresentationFolder() {
  static const SystemFolder folder{"presentation", nullptr, nullptr, nullptr, nullptr};
  return folder;
}
