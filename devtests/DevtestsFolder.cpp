#include "devtests/DevtestsFolder.h"

#include "devtests/NpcBase.h"

const SystemFolder& DevtestsFolder() {
  static const SystemFolder folder{"devtests", &NpcBase::RegisterType, nullptr, nullptr, nullptr};
  return folder;
}
