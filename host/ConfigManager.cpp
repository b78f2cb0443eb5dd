/*
 * Reads the configuration archive into memory and serves table texts out of it, one zone at a
 * time. StartLoadConfigZip fills ConfigZip and has to run before the first lookup, because
 * InitConfigZone throws without it. GetConfig and GetConfigs first pass through CheckConfigZone,
 * which unpacks a zone on its first request into configListDict and filesPathDataDict, and then
 * answer from those two maps. GameLoader forwards script calls to the same manager.
 */
#include "host/ConfigManager.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/read_file.h"
#include "engine/core/safe_name.h"
#include "engine/core/script_error.h"
#include "engine/core/settings.h"
#include "host/BlockingFileRequest.h"
#include "host/HostPlatform.h"
#include "host/PathHelper.h"
#include "resources/ZipUtility.h"

using engine::Debug;

namespace {

std::string Slashed(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// The folder part of a slash-separated path ("" when there is none).
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

void ConfigManager::StartLoadConfigZip() {
  isDone = false;
  // Done without an archive: ConfigZip stays as it was.
  if (!HostPlatform::ReadsConfigArchive()) {
    isDone = true;
    return;
  }
  // The hot-update copy wins; the packaged one is tried only when this read gives nothing.
  if (auto bytes = engine::ReadWholeFile(engine::JoinPath(PathHelper::AppHotfixResPath(), "cfg.zip"))) {
    ConfigZip = std::move(*bytes);
    isDone = true;
    return;
  }
  if (auto bytes = FetchFileBlocking(engine::JoinPath(PathHelper::AppResPath4Web(), "cfg.zip"))) {
    ConfigZip = std::move(*bytes);
    isDone = true;
  }
  // Only the packaged route gets here to log its result; isDone is still false if the fetch gave
  // nothing.
  Debug::Log(ConfigZip && !ConfigZip->empty() ? "---------------ConfigZip loaded" : "***************ConfigZip null");
}

bool ConfigManager::CheckConfigZone(const std::string& path) {
  std::string zone = path;
  // Drop the closing slash first, so that the count below sees only the slashes in front of names.
  if (!zone.empty() && zone.back() == '/') zone = zone.substr(0, zone.rfind('/'));
  zone = Slashed(zone);
  // "/Config/Item/" is now "/Config/Item" with two slashes and stays; "/Config/Item/Sub/" has
  // three and is cut to "/Config/Item". Just one level is cut, however deep the path is.
  if (GetCharCount(zone, '/') > 2) zone = FolderOf(zone);
  zone = Slashed(zone) + "/";
  // Searching backwards from position 0 can match only at the start, so this is a starts-with
  // test.
  if (zone.rfind("/Config/", 0) != 0) return false;
  if (loadedDict.Contains(zone)) return true;
  // Marked before the load: a failed zone is not searched for again.
  loadedDict.Set(zone, true);
  return InitConfigZone(zone);
}

bool ConfigManager::InitConfigZone(const std::string& zone) {
  if (!ConfigZip) throw engine::ScriptError("ConfigManager.InitConfigZone: no configuration archive was read");
  // Both unpacking steps finish before the maps are touched, so a zone that fails to unpack leaves
  // the stored tables unchanged.
  auto inner = ZipUtility::GetConfigZoneDataFromZip(*ConfigZip, zone, engine::Settings::CfgZipPassword());
  if (!inner) return false;
  auto data = ZipUtility::UnzipConfigZoneFromZip(*inner, zone, "");
  if (!data) return false;
  // Loading a zone again replaces texts in place; keys absent from the new data stay stored.
  for (const auto& [key, keys] : data->groups.Items()) configListDict.Set(key, keys);
  for (const auto& [key, text] : data->texts.Items()) filesPathDataDict.Set(key, text);
  return true;
}

std::optional<std::string> ConfigManager::GetConfig(const std::string& path) {
  // "/Config/Item/a.json" asks for zone "/Config/Item/". A path without a slash becomes "/", which
  // the zone check refuses.
  if (!CheckConfigZone(Slashed(FolderOf(path)) + "/")) return std::nullopt;
  if (const std::string* text = filesPathDataDict.Find(path)) return *text;
  return std::nullopt;
}

std::optional<std::vector<std::string>> ConfigManager::GetConfigs(const std::string& path) {
  if (!CheckConfigZone(path)) return std::nullopt;
  const std::vector<std::string>* keys = configListDict.Find(path);
  if (keys == nullptr) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(keys->size());
  for (const std::string& key : *keys) {
    const std::string* text = filesPathDataDict.Find(key);
    // A listed table without text gives an empty string, so the result keeps the length and order
    // of the key list.
    texts.push_back(text != nullptr ? *text : std::string());
  }
  return texts;
}

int ConfigManager::GetCharCount(const std::string& str, char c) {
  return static_cast<int>(std::count(str.begin(), str.end(), c));
}

void ConfigManager::PrintConfig() const {
  Debug::Log("--------------------print configListDict");
  for (const auto& [group, keys] : configListDict.Items()) {
    Debug::Log("key=" + group);
    Debug::Log("--------------values");
    for (const std::string& key : keys) Debug::Log(key);
  }
  Debug::Log("--------------------print filesPathDataDict");
  for (const auto& [key, text] : filesPathDataDict.Items()) Debug::Log("key=" + key + ", value=" + text);
}

GameLoader::GameLoader() : configManager(ConfigManager::GetInstance()) {}

ConfigManager& GameLoader::Manager() const {
  // Scripts can set the field; a cleared one fails the call instead of crashing.
  if (configManager == nullptr) throw engine::ScriptError("GameLoader.ConfigManager is null");
  return *configManager;
}

std::optional<std::string> GameLoader::LoadFileString(const std::string& path) { return Manager().GetConfig(path); }

std::optional<std::vector<std::string>> GameLoader::LoadFilesString(const std::string& path) {
  return Manager().GetConfigs(path);
}

bool GameLoader::InitConfigZone(const std::string& path) { return Manager().InitConfigZone(path); }
