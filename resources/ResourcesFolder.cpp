/*
 * Describes the resources folder to the host: how its classes are bound and how its shared state
 * is reset.
 */
#include "resources/ResourcesFolder.h"

#include "resources/ABResources.h"
#include "resources/AssetBundleHelper.h"
#include "resources/AssetManager.h"
#include "resources/lua_ABResources.h"

namespace {

void Reset() {
  ABResources::ResetForTests();
  AssetManager::ResetForTests();
  AssetManager::mPrefabs.clear();
  AssetBundleHelper::IntToStringDict.clear();
  AssetBundleHelper::StringToABDict.clear();
  // Goes back to its first entry instead of empty, so that "StreamingAssets" still keeps its case.
  AssetBundleHelper::BundleNameToLowerDict = {{"StreamingAssets", "StreamingAssets"}};
  DependenciesHelper::Clear();
}

}  // namespace

const SystemFolder& ResourcesFolder() {
  static const SystemFolder folder{"resources", nullptr, &BindResourceClasses, nullptr, &Reset};
  return folder;
}
