/*
 * Hands out one shared folder entry carrying the projectile script binding.
 */
#include "projectiles/ProjectilesFolder.h"

#include "projectiles/lua_projectiles.h"

const SystemFolder& ProjectilesFolder() {
  static const SystemFolder folder{"projectiles", nullptr, &BindProjectiles, nullptr, nullptr};
  return folder;
}
