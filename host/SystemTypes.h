#pragma once
// Registers every component and asset type of the system with the engine's registries, so
// scene files and bundles can name them. Called once by the player (and by tests) before the
// first scene loads.

void RegisterSystemTypes();
