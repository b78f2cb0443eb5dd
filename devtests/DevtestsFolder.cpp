/*
 * Gathers the registration of the development components into one static folder record whose other
 * three hooks are null.
 */
#include "devtests/DevtestsFolder.h"

#include "devtests/NpcBase.h"
#include "devtests/Sandboxes.h"

namespace {

void RegisterTypes() {
  NpcBase::RegisterType();
  RegisterSandboxTypes();
}

}  // namespace

const SystemFolder& DevtestsFolder() {
  static const SystemFolder folder{"devtests", &RegisterTypes, nullptr, nullptr, nullptr};
  return folder;
}
