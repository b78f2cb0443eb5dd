#include "engine/io/paths.h"

#include "engine/core/time.h"

namespace engine {

const std::string& Paths::StreamingAssetsPath() { return Application::streamingAssetsPath(); }
const std::string& Paths::PersistentDataPath() { return Application::persistentDataPath(); }
const std::string& Paths::DataPath() { return Application::dataPath(); }
void Paths::SetStreamingAssetsPath(std::string path) { Application::set_streamingAssetsPath(std::move(path)); }
void Paths::SetPersistentDataPath(std::string path) { Application::set_persistentDataPath(std::move(path)); }
void Paths::SetDataPath(std::string path) { Application::set_dataPath(std::move(path)); }

std::string Paths::Combine(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  if (out.back() != '/') out += '/';
  out += b;
  return out;
}

std::string Paths::FileName(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string Paths::DirectoryName(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

std::optional<std::string> Paths::ResolveInside(std::string_view folder, std::string_view relative) {
  if (relative.empty() || relative.find('\0') != std::string_view::npos) return std::nullopt;
  if (relative.front() == '/' || relative.front() == '\\') return std::nullopt;
  if (relative.size() >= 2 && relative[1] == ':') return std::nullopt;  // drive prefix
  std::string clean;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t cut = relative.find_first_of("/\\", start);
    std::string_view segment =
        relative.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    if (segment == "..") return std::nullopt;
    if (!segment.empty() && segment != ".") {
      if (!clean.empty()) clean += '/';
      clean += segment;
    }
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  if (clean.empty()) return std::nullopt;
  return Combine(folder, clean);
}

}  // namespace engine
