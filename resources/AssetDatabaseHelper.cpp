/*
 * Answers each look-up with an empty list or a null handle, whatever the arguments, and logs
 * nothing.
 */
#include "resources/AssetDatabaseHelper.h"

std::vector<std::string> AssetDatabaseHelper::GetAssetPathsFromAssetBundle(const std::string&) { return {}; }

engine::Handle<engine::Object> AssetDatabaseHelper::LoadAssetAtPath(const std::string&) { return nullptr; }

std::vector<std::string> AssetDatabaseHelper::GetAssetBundleDependencies(const std::string&, bool) { return {}; }
