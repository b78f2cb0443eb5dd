/*
 * Forwards the folder settings to Application, which holds them, and offers helpers that join and
 * split path text.
 */
#include "engine/io/paths.h"

#include "engine/core/safe_name.h"
#include "engine/core/time.h"

namespace engine {

const std::string& Paths::StreamingAssetsPath() { return Application::streamingAssetsPath(); }
const std::string& Paths::PersistentDataPath() { return Application::persistentDataPath(); }
const std::string& Paths::DataPath() { return Application::dataPath(); }
void Paths::SetStreamingAssetsPath(std::string path) { Application::set_streamingAssetsPath(std::move(path)); }
void Paths::SetPersistentDataPath(std::string path) { Application::set_persistentDataPath(std::move(path)); }
void Paths::SetDataPath(std::string path) { Application::set_dataPath(std::move(path)); }

std::string Paths::Combine(std::string_view a, std::string_view b) { return JoinPath(a, b); }

std::string Paths::FileName(std::string_view path) {
  // Both separators count on every platform: "saves/a.json" gives "a.json", and a path ending in a
  // separator gives empty text.
  std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string Paths::DirectoryName(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  // The separator itself is dropped, so "saves/a.json" gives "saves"; a bare name gives empty
  // text.
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

std::optional<std::string> Paths::ResolveInside(std::string_view folder, std::string_view relative) {
  NormalName normal = NormalizeRelativeName(relative);
  if (!normal) return std::nullopt;
  // Only the normalised name is joined, never the raw input.
  return JoinPath(folder, normal.name);
}

}  // namespace engine
