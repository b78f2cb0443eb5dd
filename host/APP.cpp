/*
 * Hands out the singleton managers and builds the client version text. The getters only forward to
 * each manager's GetInstance. ClientVersion looks at the disk on each call, so a newly written
 * hot-update record shows up without a restart, and it falls back to the packaged version held by
 * GlobalConfigComponent.
 */
#include "host/APP.h"

#include <exception>

#include "engine/core/log.h"
#include "engine/core/safe_name.h"
#include "engine/io/file.h"
#include "host/ConfigManager.h"
#include "host/EventManager.h"
#include "host/GlobalConfigComponent.h"
#include "host/JsonHelper.h"
#include "host/PathHelper.h"
#include "host/VersionRecords.h"
#include "resources/ABResources.h"
#include "resources/AssetManager.h"

::ABResources* APP::ABResources() { return ::ABResources::GetInstance(); }
::AssetManager* APP::AssetManager() { return ::AssetManager::GetInstance(); }
::ConfigManager* APP::ConfigManager() { return ::ConfigManager::GetInstance(); }
::EventManager* APP::EventManager() { return ::EventManager::GetInstance(); }

namespace {
// For example, name "1.2" and code 7 give "1.2_7".
std::string FormatVersion(const std::string& name, int code) { return name + "_" + std::to_string(code); }
}  // namespace

std::string APP::ClientVersion() {
  const std::string hotRecord = engine::JoinPath(PathHelper::AppHotfixResPath(), "HotVersion.json");
  if (engine::File::Exists(hotRecord)) {
    // The file can exist and still give no text; that case also ends at the packaged version.
    std::optional<std::string> text = engine::File::ReadAllText(hotRecord);
    if (text) {
      // A damaged record must not take the version text down: fall back to the packaged one.
      try {
        auto hot = JsonHelper::FromJson<LocalLastHotVersionInfo>(*text);
        // An empty name counts as no record, so control leaves the block and reaches the packaged
        // version below.
        if (!hot.name.empty()) return FormatVersion(hot.name, hot.code);
      } catch (const std::exception& e) {
        engine::Debug::LogError(std::string("HotVersion.json unreadable: ") + e.what());
      }
    }
  }
  const ResVer& packaged = GlobalConfigComponent::Instance()->LocalVerInfo().resVer;
  return FormatVersion(packaged.name, packaged.code);
}
