/*
 * Gives physics layers 8 to 15 their names, including "Bridge" at 15; it has to run before a layer
 * such as "Player" is looked up by name.
 */
#include "combatants/ProjectLayers.h"

#include "engine/core/layers.h"

namespace ProjectLayers {

void Name() {
  engine::LayerMask::SetLayerName(8, "Monster");
  engine::LayerMask::SetLayerName(9, "Wall");
  engine::LayerMask::SetLayerName(10, "Obstacle");
  engine::LayerMask::SetLayerName(11, "Ground");
  engine::LayerMask::SetLayerName(12, "BossWall");
  engine::LayerMask::SetLayerName(13, "Nonpenetrating");
  engine::LayerMask::SetLayerName(14, "Player");
  engine::LayerMask::SetLayerName(15, "Bridge");
}

}  // namespace ProjectLayers
