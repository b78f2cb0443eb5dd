#pragma once
// Templates: scene object trees stored in bundles as the engine's node format (asset type
// "GameObject"). A template stays detached (no scene, no lifecycle); Instantiate copies it.
//
// An {"asset": key} reference inside a template names an asset of the same bundle by its name,
// or an asset of another open bundle as "<bundle file>:<asset name>" (that bundle is a
// dependency and is loaded first).

#include <memory>
#include <string>

namespace engine {

class Object;
class AssetBundle;

// Registers the built-in asset types that depend on scene objects ("GameObject" templates and
// the NamedNodeTable component). Called by the assets module's initialise step.
void RegisterTemplateAssetTypes();

// Resolves a template's asset key against `bundle` and the open bundles; null when unknown.
std::shared_ptr<Object> ResolveAssetKey(AssetBundle* bundle, const std::string& key);

}  // namespace engine
