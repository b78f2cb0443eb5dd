#pragma once
// The bundle cache. Loading a bundle loads its dependencies first (in the order worked out from
// the build's manifest), loads every asset of each bundle at once and files them by bundle and
// asset name; references are counted per bundle, and a bundle with its assets is released when
// its last user released it. Script-facing; main thread only.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/manifest.h"
#include "engine/core/task.h"
#include "engine/core/object.h"
#include "host/Singleton.h"

// One loaded bundle.
class ABInfo {
public:
  std::string Name;
  int RefCount = 0;
  std::shared_ptr<engine::AssetBundle> AssetBundle;  // empty when bundles are not in use

  // Unloads the bundle with every object loaded from it (logging "Destroy(<name>)"), then
  // clears the name and the count.
  void OnDestroy();
};

class ABResources : public Singleton<ABResources> {
public:
  // Loaded by Init, read by the dependency order.
  static inline std::shared_ptr<engine::AssetBundleManifest> AssetBundleManifestObject;

  // Bundle file name (lower case) -> asset name -> asset.
  std::map<std::string, std::map<std::string, std::shared_ptr<engine::Object>>> resourceCache;
  // Bundle file name -> loaded bundle.
  std::map<std::string, ABInfo> bundles;

  // Hands the build's bundle key to the bundle loader and loads the manifest bundle
  // "StreamingAssets". Throws engine::ScriptError when its "AssetBundleManifest" is of another type.
  void Init() override;

  // Loads the bundle (a file name such as "ragdoll.ab", any case) after its dependencies; adds
  // one reference to each. Failures are logged; bundles loaded before a failure stay loaded.
  void LoadBundle(const std::string& assetBundleName);
  // Loads one bundle without dependencies, or adds a reference when it is loaded.
  void LoadOneBundle(const std::string& assetBundleName);
  // Removes one reference from the bundle and each dependency; throws on a dependency cycle.
  void UnloadBundle(const std::string& assetBundleName);
  void UnloadOneBundle(const std::string& assetBundleName);

  // The asset (name case-sensitive) of a loaded bundle (name in any case); null with an error line.
  engine::Handle<engine::Object> GetAsset(const std::string& bundleName, const std::string& assetName);
  // The handle of a loaded bundle; null with an error line.
  engine::Handle<engine::AssetBundle> GetAssetBundle(const std::string& abName);

  // Awaited twins of LoadBundle / LoadOneBundle; continuations run from GameLoop::onUpdate.
  // A missing bundle or a cycle faults the task.
  engine::Task<void> LoadBundleAsync(std::string assetBundleName);
  engine::Task<void> LoadOneBundleAsync(std::string assetBundleName);

  // Releases every bundle, whatever the counts, and empties both maps.
  void Dispose() override;

  // "<name>:<count>\n" per loaded bundle, in the order the bundles were filed.
  std::string DebugString() const;

  // The loaded bundle's entry, or null.
  ABInfo* FindBundle(const std::string& name);
  // Files an asset under the bundle's inner map (created when missing), replacing one of the same name.
  void AddResource(const std::string& bundleName, const std::shared_ptr<engine::Object>& asset);

  // Where a bundle file is read from: the hot-update folder when the file is there, else the
  // packaged folder.
  static std::string BundlePath(const std::string& name);
  // A bundle name from a script is a name, not a path: a plain relative name
  // (engine/core/safe_name.h). Logs the error line and answers false otherwise.
  static bool IsValidBundleName(const std::string& name);

private:
  void FileBundle(const std::string& name, std::shared_ptr<engine::AssetBundle> handle);
  void ForgetBundle(const std::string& name);

  std::vector<std::string> filingOrder_;
  // Loads that are under way, so that a second awaited load of the same bundle waits for the
  // first instead of opening the file again.
  std::map<std::string, engine::Task<void>> loading_;
  engine::Task<void> StartOneBundleAsync(std::string name);
  engine::Task<void> JoinOneBundleAsync(engine::Task<void> running, std::string name);
};
