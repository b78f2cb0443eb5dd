#pragma once
// The game's physics layer names (the numbers are the project's): "Monster" 8, "Wall" 9,
// "Obstacle" 10, "Ground" 11, "BossWall" 12, "Nonpenetrating" 13,
// "Player" 14 (the player's body, which collects gold).

namespace ProjectLayers {
void Name();
}
