#include "host/PathHelper.h"

#include <filesystem>
#include <system_error>

#include "engine/core/log.h"
#include "host/Define.h"

namespace {

struct Folders {
  std::string data = ".";
  std::string packaged = "StreamingAssets";
  std::string persistent = "PersistentData";
};

Folders& folders() {
  static Folders f;
  return f;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string PathHelper::DataPath() { return folders().data; }

std::string PathHelper::AppResPath() { return folders().packaged; }

std::string PathHelper::AppResPath4Web() {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(folders().packaged, ec);
  return "file://" + (ec ? folders().packaged : abs.lexically_normal().generic_string());
}

std::string PathHelper::AppHotfixResPath() {
  if constexpr (!(Define::IsAndroid || Define::IsIphone)) return AppResPath();
  std::string path = WithoutTrailingSlash(folders().persistent) + "/game/";
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) {
    std::filesystem::create_directories(path, ec);
    if (ec) engine::Debug::LogError("cannot create folder " + path + ": " + ec.message());
  }
  return path;
}

void PathHelper::SetFolders(const std::string& dataPath, const std::string& packagedFolder,
                            const std::string& persistentFolder) {
  if (!dataPath.empty()) folders().data = dataPath;
  if (!packagedFolder.empty()) folders().packaged = packagedFolder;
  if (!persistentFolder.empty()) folders().persistent = persistentFolder;
}
