#include "battle/BattleFolder.h"

const SystemFolder& BattleFolder() {
  static const SystemFolder folder{"battle", nullptr, nullptr, nullptr, nullptr};
  return folder;
}
