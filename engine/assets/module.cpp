/*
 * Builds the assets module once, on the first call, from a name, an initialise step and a reset
 * step.
 */
#include "engine/assets/module.h"

#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_types.h"
#include "engine/assets/templates.h"

namespace engine {

const EngineModule& AssetsModule() {
  static const EngineModule module{
      "assets",
      [] {
        // Reset does not clear this flag, so a repeated initialise registers nothing twice.
        static bool done = false;
        if (done) return;
        done = true;
        RegisterTextAssetType();
        RegisterCurveAssetType();
        RegisterManifestAssetType();
        RegisterTemplateAssetTypes();
      },
      [] { AssetBundle::ClearDecryptKey(); },
      nullptr,
  };
  return module;
}

}  // namespace engine
