#pragma once
// Editor-only look-ups; a build has no asset database, so every answer is empty.

#include <string>
#include <vector>

#include "engine/core/object.h"

class AssetDatabaseHelper {
public:
  static std::vector<std::string> GetAssetPathsFromAssetBundle(const std::string& assetBundleName);
  static engine::Handle<engine::Object> LoadAssetAtPath(const std::string& path);
  static std::vector<std::string> GetAssetBundleDependencies(const std::string& assetBundleName, bool recursive);
};
