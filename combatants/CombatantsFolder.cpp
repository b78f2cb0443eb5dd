#include "combatants/CombatantsFolder.h"

const SystemFolder& CombatantsFolder() {
  static const SystemFolder folder{"combatants", nullptr, nullptr, nullptr, nullptr};
  return folder;
}
