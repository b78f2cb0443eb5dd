#pragma once
// The toolkit's image and 3D loaders with their outside addresses taken from resource bundles.
// Image address "<bundle>/<sprite>": the sprite in the atlas that the bundle's template keeps
// under the bundle's own name. 3D address: a model path ("<bundle>/<key>/..."). The host hands
// them to the toolkit's factory at start-up, so every loader the toolkit creates is one of these.

#include "engine/ui/toolkit.h"

class LoaderFromAB : public engine::ui::GLoader {
public:
  using GLoader::GLoader;

protected:
  void LoadExternal() override;
};

class LoaderFromAB3D : public engine::ui::GLoader3D {
public:
  using GLoader3D::GLoader3D;

protected:
  void LoadExternal() override;
};

// Makes the toolkit's factory create these loaders, points its editor package folder at the
// host's data folder and reads "res" packages from the built-in resources bundle.
void RegisterUILoaders();
