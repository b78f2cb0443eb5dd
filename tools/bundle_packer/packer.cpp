/*
 * Turns a folder of JSON bundle descriptions into encoded bundle files plus a manifest of their
 * dependencies. PackBundles finds the sources, ReadSource fills one Source from each, and the
 * checks that span bundles (duplicate names, unknown dependencies, template loops) run over the
 * whole set. Problems from all these stages gather in one error list, and writing starts only if
 * it is empty. The name map and the loop check point into the vector of sources, so that vector
 * must keep its size once it is filled.
 */
#include "tools/bundle_packer/packer.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/assets/bundle_file.h"
#include "engine/assets/manifest.h"
#include "engine/core/safe_name.h"
#include "engine/render/timeline.h"
#include "engine/ui/ui_assets.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace packer {
namespace {

constexpr std::string_view kSuffix = ".bundle.json";

struct Source {
  std::string name;  // bundle file name
  fs::path file;
  engine::BundleContents contents;
  std::vector<std::string> dependencies;  // direct
};

// Only A to Z change. Bytes outside ASCII pass through as they are, so the result does not depend
// on the locale.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return s;
}

// The same rule the runtime applies to bundle names.
bool IsPlainName(const std::string& name) { return engine::IsPlainRelativeName(name); }

std::optional<engine::Bytes> ReadAll(const fs::path& p) { return engine::ReadFileBytes(p.string()); }

// The result that counts is the error list: PackBundles ignores the return value. A source that
// fails before its name is read keeps an empty name, while one that fails later is still known by
// name, so bundles depending on it do not raise a second, misleading error.
bool ReadSource(const fs::path& file, const fs::path& root, Source& out, std::vector<std::string>& errors) {
  const std::string where = file.string();
  auto bytes = ReadAll(file);
  if (!bytes) {
    errors.push_back(where + ": cannot be read");
    return false;
  }
  // With exceptions off, a syntax error gives a discarded value instead of a throw. The ordered
  // type keeps object keys in source order, so payloads dumped from it below follow the source
  // too.
  ordered_json doc = ordered_json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    errors.push_back(where + ": not a JSON object");
    return false;
  }
  // The relative path keeps its capitals here. Only the default bundle name is lower-cased, while
  // the default asset path uses it as written: asset "Tree" of "maps/Forest.bundle.json" gets
  // "Assets/Bundles/maps/Forest/Tree".
  std::string rel = fs::relative(file, root).generic_string();
  rel = rel.substr(0, rel.size() - kSuffix.size());
  out.name = doc.contains("name") && doc["name"].is_string() ? doc["name"].get<std::string>() : Lower(rel) + ".ab";
  out.file = file;
  // The runtime lower-cases every bundle name it is asked for, so a name with capitals could never be loaded.
  if (!IsPlainName(out.name) || out.name != Lower(out.name)) {
    errors.push_back(where + ": bad bundle name \"" + out.name + "\"");
    return false;
  }
  out.contents.isScene = doc.value("scene", false);
  if (doc.contains("dependencies")) {
    if (!doc["dependencies"].is_array()) {
      errors.push_back(where + ": \"dependencies\" is not a list");
      return false;
    }
    for (const auto& d : doc["dependencies"]) {
      if (!d.is_string()) {
        errors.push_back(where + ": a dependency is not a text");
        return false;
      }
      out.dependencies.push_back(d.get<std::string>());
    }
  }
  // A source without "assets" is a valid, empty bundle.
  const ordered_json assets = doc.value("assets", ordered_json::array());
  if (!assets.is_array()) {
    errors.push_back(where + ": \"assets\" is not a list");
    return false;
  }
  // From here on a bad asset is reported and left out but the loop goes on, so one run lists the
  // problems of every asset.
  bool ok = true;
  for (const auto& a : assets) {
    if (!a.is_object() || !a.contains("name") || !a["name"].is_string() || !a.contains("type") || !a["type"].is_string()) {
      errors.push_back(where + ": an asset without \"name\" or \"type\"");
      ok = false;
      continue;
    }
    engine::AssetRecord r;
    r.name = a["name"].get<std::string>();
    r.type = a["type"].get<std::string>();
    r.path = a.value("path", "Assets/Bundles/" + rel + "/" + r.name);
    // The first usable form wins: "text", then "file", then "data", then "node". An asset with
    // none of them is accepted with an empty payload.
    if (a.contains("text") && a["text"].is_string()) {
      const std::string t = a["text"].get<std::string>();
      r.payload.assign(t.begin(), t.end());
    } else if (a.contains("file") && a["file"].is_string()) {
      const std::string f = a["file"].get<std::string>();
      // The file is looked up beside the source that names it, not from the sources root. The name
      // is checked before anything is read, and a refused name gives the same message as an
      // unreadable file.
      const fs::path p = (file.parent_path() / f).lexically_normal();
      auto data = IsPlainName(f) ? ReadAll(p) : std::nullopt;
      if (!data) {
        errors.push_back(where + ": asset " + r.name + ": file \"" + f + "\" cannot be read");
        ok = false;
        continue;
      }
      r.payload = std::move(*data);
    } else if (a.contains("data") || a.contains("node")) {
      // The value is stored as JSON text, so a string keeps its quotes: "data": "hi" gives four
      // bytes where "text": "hi" gives two.
      const std::string t = (a.contains("data") ? a["data"] : a["node"]).dump();
      r.payload.assign(t.begin(), t.end());
    }
    // UI assets are checked here so a bad package or atlas never reaches a device.
    if (r.type == "UIPackage" || r.type == "SpriteAtlas") {
      // The view borrows the payload's bytes, so it may be used only until the record is moved
      // into the contents below.
      const std::string_view payload(reinterpret_cast<const char*>(r.payload.data()), r.payload.size());
      std::string why;
      const bool valid = r.type == "UIPackage" ? engine::ui::ParsePackageDescription(payload, r.name, &why).has_value()
                                               : engine::ui::ParseSpriteAtlas(payload, r.name, &why) != nullptr;
      if (!valid) {
        errors.push_back(where + ": asset " + r.name + ": " + why);
        ok = false;
        continue;
      }
    }
    if (r.type == "TimelineAsset") {
      const std::string_view payload(reinterpret_cast<const char*>(r.payload.data()), r.payload.size());
      std::string why;
      if (!engine::ParseTimeline(payload, r.name, &why)) {
        errors.push_back(where + ": asset " + r.name + ": " + why);
        ok = false;
        continue;
      }
    }
    out.contents.assets.push_back(std::move(r));
  }
  return ok;
}

// Direct dependencies first, then theirs, breadth-first; each bundle once, the bundle itself
// never (a loop in the sources shows up as each bundle of the loop listing the others).
std::vector<std::string> FullDependencies(const std::string& name, const std::map<std::string, const Source*>& byName) {
  // Starting the seen set with the bundle itself keeps it out of its own list. If a needs b and c,
  // b needs d, and c needs d and a, the result for a is b, c, d: when c is expanded, both d and a
  // have been seen already.
  std::vector<std::string> full;
  std::set<std::string> seen{name};
  std::deque<std::string> queue;
  auto enqueueDepsOf = [&](const std::string& n) {
    auto it = byName.find(n);
    if (it == byName.end()) return;
    for (const std::string& d : it->second->dependencies) {
      if (seen.insert(d).second) {
        full.push_back(d);
        queue.push_back(d);
      }
    }
  };
  enqueueDepsOf(name);
  while (!queue.empty()) {
    std::string n = queue.front();
    queue.pop_front();
    enqueueDepsOf(n);
  }
  return full;
}

// The {"asset": key} references of a template's node tree, walked without recursion.
std::vector<std::string> AssetKeys(const engine::Bytes& payload) {
  // A payload that is not JSON gives no keys. A key used twice is returned twice, which only
  // repeats an edge in the loop check.
  std::vector<std::string> keys;
  ordered_json doc = ordered_json::parse(payload.begin(), payload.end(), nullptr, false);
  if (doc.is_discarded()) return keys;
  // The pointers refer to nodes inside doc, which is not changed during the walk. Taking from the
  // back visits children in reverse, which is harmless because callers need the keys, not their
  // order.
  std::vector<const ordered_json*> todo{&doc};
  while (!todo.empty()) {
    const ordered_json* j = todo.back();
    todo.pop_back();
    if (j->is_object()) {
      if (auto it = j->find("asset"); it != j->end() && it->is_string()) keys.push_back(it->get<std::string>());
    }
    if (j->is_structured()) {
      for (const auto& child : *j) todo.push_back(&child);
    }
  }
  return keys;
}

// Matches whole path segments from the end: "hall.ab" fits "ui/hall.ab", where the character
// before the match is '/', but not "ui/bighall.ab". An empty name fits every path.
bool EndsWithName(const std::string& path, const std::string& name) {
  if (name.empty()) return true;
  if (path.size() < name.size() || path.compare(path.size() - name.size(), name.size(), name) != 0) return false;
  return path.size() == name.size() || path[path.size() - name.size() - 1] == '/';
}

// Templates that reach themselves through asset references (a plain key to themselves, a
// qualified "bundle.ab:Name" key, or a loop across bundles): the runtime reads such a reference
// as null, so the source is refused.
void CheckTemplateLoops(const std::vector<Source>& sources, std::vector<std::string>& errors) {
  struct Template {
    const Source* source;
    std::string name;
    std::vector<std::size_t> refs;
  };
  // All templates are collected before any reference is resolved, so a reference may point to a
  // template in a later source.
  std::vector<Template> templates;
  for (const Source& s : sources) {
    for (const engine::AssetRecord& a : s.contents.assets)
      if (a.type == "GameObject") templates.push_back({&s, a.name, {}});
  }
  // Index of the current template. The loops below visit sources and assets in the same order as
  // the collecting loops, and this must advance once per GameObject or references land on the
  // wrong template.
  std::size_t at = 0;
  for (const Source& s : sources) {
    for (const engine::AssetRecord& a : s.contents.assets) {
      if (a.type != "GameObject") continue;
      for (const std::string& key : AssetKeys(a.payload)) {
        const std::size_t colon = key.find(':');
        for (std::size_t t = 0; t < templates.size(); ++t) {
          // A key without a colon can only mean a template of the same bundle. A qualified key is
          // split at its first colon and links to each template that fits, so an ambiguous bundle
          // name is checked against all its candidates.
          const bool hit = colon == std::string::npos
                               ? templates[t].source == &s && templates[t].name == key
                               : templates[t].name == key.substr(colon + 1) &&
                                     EndsWithName(templates[t].source->name, key.substr(0, colon));
          if (hit) templates[at].refs.push_back(t);
        }
      }
      ++at;
    }
  }
  auto label = [&](std::size_t t) { return templates[t].source->name + ":" + templates[t].name; };
  // Depth-first with an explicit stack; a grey template met again closes a loop.
  std::vector<int> colour(templates.size(), 0);
  // Colour 0 is unvisited, 1 is on the current path and 2 is finished. Each template is a possible
  // start, since the references need not connect them all.
  for (std::size_t start = 0; start < templates.size(); ++start) {
    if (colour[start] != 0) continue;
    // Each frame holds a template and the position of its next reference to follow.
    std::vector<std::pair<std::size_t, std::size_t>> stack{{start, 0}};
    colour[start] = 1;
    while (!stack.empty()) {
      auto& [t, next] = stack.back();
      if (next == templates[t].refs.size()) {
        // A finished template met again is no loop: two templates may share a third one.
        colour[t] = 2;
        stack.pop_back();
        continue;
      }
      // The position advances before the push below, because growing the stack can invalidate the
      // references t and next.
      const std::size_t u = templates[t].refs[next++];
      if (colour[u] == 1) {
        // Only the frames from u onwards belong to the loop. With A, B, C on the stack and C
        // referring to B, the text reads "B -> C -> B" and A is left out.
        std::string loop;
        bool on = false;
        for (const auto& frame : stack) {
          if (frame.first == u) on = true;
          if (on) loop += label(frame.first) + " -> ";
        }
        errors.push_back(templates[u].source->file.string() + ": template " + label(u) +
                         " refers to itself through asset references: " + loop + label(u));
      } else if (colour[u] == 0) {
        colour[u] = 1;
        stack.push_back({u, 0});
      }
    }
  }
}

// Parent folders are created because a bundle name may contain them, as in "maps/forest.ab". The
// error code is not examined: if the folder is missing, the stream fails to open and the result is
// false.
bool WriteFile(const fs::path& p, const engine::Bytes& data) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

}  // namespace

PackResult PackBundles(const std::string& sourcesDir, const std::string& outDir, const std::string& key) {
  PackResult result;
  if (key.size() != engine::BundleFileFormat::kKeySize) {
    result.errors.push_back("the bundle key must be 16 characters");
    return result;
  }
  std::error_code ec;
  if (!fs::is_directory(sourcesDir, ec)) {
    result.errors.push_back(sourcesDir + ": not a folder");
    return result;
  }
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(sourcesDir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string n = it->path().filename().string();
    // The name must be longer than the suffix, so a file called just ".bundle.json" is not a
    // source.
    if (it->is_regular_file() && n.size() > kSuffix.size() && n.ends_with(kSuffix)) files.push_back(it->path());
  }
  // Directory iteration has no fixed order. Sorting makes the order of errors, bundles and
  // manifest entries repeatable, and decides which of two equal names is reported as the
  // duplicate.
  std::sort(files.begin(), files.end());

  // Sized once, up front, because byName and the loop check keep pointers to the elements.
  std::vector<Source> sources(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) ReadSource(files[i], sourcesDir, sources[i], result.errors);
  std::map<std::string, const Source*> byName;
  for (const Source& s : sources) {
    if (s.name.empty()) continue;
    if (!byName.emplace(s.name, &s).second) result.errors.push_back(s.file.string() + ": bundle " + s.name + " defined twice");
  }
  for (const Source& s : sources) {
    for (const std::string& d : s.dependencies) {
      if (!byName.count(d)) result.errors.push_back(s.file.string() + ": unknown dependency " + d);
    }
  }
  CheckTemplateLoops(sources, result.errors);
  // Everything above only reads. A write that fails further down ends the run with ok false, but
  // bundles written before it stay on disk and are listed in the result.
  if (!result.errors.empty()) return result;

  std::vector<engine::AssetBundleManifest::Entry> manifest;
  for (const Source& s : sources) {
    if (!WriteFile(fs::path(outDir) / s.name, engine::EncodeBundle(s.contents, key))) {
      result.errors.push_back(outDir + "/" + s.name + ": cannot be written");
      return result;
    }
    result.bundles.push_back(s.name);
    manifest.push_back({s.name, FullDependencies(s.name, byName)});
  }
  // The manifest travels as an ordinary bundle with a single asset, encoded with the same key. No
  // source can claim its exact name, since ReadSource refuses capitals.
  engine::BundleContents m;
  const std::string text = engine::AssetBundleManifest::ToJson(manifest);
  m.assets.push_back({"AssetBundleManifest", "AssetBundleManifest", "AssetBundleManifest", engine::Bytes(text.begin(), text.end())});
  if (!WriteFile(fs::path(outDir) / "StreamingAssets", engine::EncodeBundle(m, key))) {
    result.errors.push_back(outDir + "/StreamingAssets: cannot be written");
    return result;
  }
  result.bundles.push_back("StreamingAssets");
  result.ok = true;
  return result;
}

}  // namespace packer
