/*
 * Answers folder questions from engine::Paths and HostPlatform and stores nothing itself, so the
 * getters that read engine::Paths follow whatever SetFolders last put there.
 */
#include "host/PathHelper.h"

#include <filesystem>
#include <system_error>

#include "engine/core/log.h"
#include "engine/io/file.h"
#include "engine/io/paths.h"
#include "host/HostPlatform.h"

std::string PathHelper::DataPath() { return engine::Paths::DataPath(); }

std::string PathHelper::AppResPath() { return engine::Paths::StreamingAssetsPath(); }

std::string PathHelper::AppResPath4Web() {
  const std::string& folder = engine::Paths::StreamingAssetsPath();
  std::error_code ec;
  // The error_code form reports a failure instead of throwing, and the folder is then used as
  // configured. Normalising works on the text alone, and generic_string gives the forward slashes
  // an address needs.
  std::filesystem::path abs = std::filesystem::absolute(folder, ec);
  return "file://" + (ec ? folder : abs.lexically_normal().generic_string());
}

std::string PathHelper::AppHotfixResPath() {
  return HostPlatform::HotfixResPath();
}

void PathHelper::SetFolders(const std::string& dataPath, const std::string& packagedFolder,
                            const std::string& persistentFolder) {
  if (!dataPath.empty()) engine::Paths::SetDataPath(dataPath);
  if (!packagedFolder.empty()) engine::Paths::SetStreamingAssetsPath(packagedFolder);
  if (!persistentFolder.empty()) engine::Paths::SetPersistentDataPath(persistentFolder);
}
