/*
 * Loads template assets from JSON node trees and implements the key table they can carry. The
 * loader registered for "GameObject" parses the payload, then passes ReadNodeTree a callback for
 * asset references, which may load further templates through the same loader. Reading() is the
 * state those nested loads share: it holds the templates still in progress, and the callback
 * consults it before ResolveAssetKey so that a cycle ends in a null reference.
 */
#include "engine/assets/templates.h"

#include <set>
#include <utility>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_types.h"
#include "engine/assets/named_node_table.h"
#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/json_depth.h"
#include "engine/core/log.h"
#include "engine/core/node_format.h"

namespace engine {

Object* NamedNodeTable::Get(const std::string& key) const {
  for (const auto& [k, v] : entries_) {
    if (k == key) return v.get();
  }
  return nullptr;
}

bool NamedNodeTable::Contains(const std::string& key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return true;
  }
  return false;
}

// A replaced key keeps its place and a new one goes to the end, which preserves authoring order.
void NamedNodeTable::Set(const std::string& key, const Handle<Object>& value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = value;
      return;
    }
  }
  entries_.emplace_back(key, value);
}

struct NamedNodeTableFields {
  static bool Read(NamedNodeTable& table, const Json& j, ReferenceReader& refs) {
    if (!j.is_array()) return false;
    // Filled aside and moved in at the end, so a malformed entry leaves the table's old contents
    // intact. Duplicate keys are kept, and Get then finds the first.
    std::vector<std::pair<std::string, Handle<Object>>> entries;
    for (const Json& e : j) {
      if (!e.is_object() || !e.contains("key") || !e["key"].is_string()) return false;
      entries.emplace_back(e["key"].get<std::string>(), Handle<Object>(refs.Read(e.value("value", Json()))));
    }
    table.entries_ = std::move(entries);
    return true;
  }
  static Json Write(const NamedNodeTable& table, ReferenceWriter& refs) {
    Json arr = Json::array();
    for (const auto& [k, v] : table.entries_) arr.push_back({{"key", k}, {"value", refs.Write(v.get())}});
    return arr;
  }
};

void NamedNodeTable::RegisterType() {
  if (ComponentRegistry::Find(std::type_index(typeid(NamedNodeTable)))) return;
  ComponentRegistry::Register<NamedNodeTable>("NamedNodeTable").Custom("entries", &NamedNodeTableFields::Read, &NamedNodeTableFields::Write);
}

std::shared_ptr<Object> ResolveAssetKey(AssetBundle* bundle, const std::string& key) {
  // Splits at the first colon: "ui/menu:Logo" asks the open bundles for "Logo" in "ui/menu", while
  // plain "Logo" is looked up in the given bundle only.
  const std::size_t colon = key.find(':');
  if (colon == std::string::npos) return bundle ? bundle->LoadAsset(key) : nullptr;
  const std::string bundleName = key.substr(0, colon);
  const std::string assetName = key.substr(colon + 1);
  return AssetBundle::FindLoadedAsset(bundleName, assetName);
}

namespace {

// Templates being read, as (bundle path, asset name), so that a template referring to itself
// (directly, through a qualified key, or round a loop of templates across bundles) reads the
// reference as null instead of recursing for ever.
std::set<std::pair<std::string, std::string>>& Reading() {
  static std::set<std::pair<std::string, std::string>> reading;
  return reading;
}

// The bundle-name rule of AssetBundle::FindLoadedAsset: the path ends in the name at a folder
// boundary; an empty name matches every bundle.
bool PathEndsWithName(const std::string& path, const std::string& name) {
  if (name.empty()) return true;
  if (path.size() < name.size() || path.compare(path.size() - name.size(), name.size(), name) != 0) return false;
  // The character before the match must be a slash: for path "data/ui/menu", "menu" and "ui/menu"
  // match but "enu" does not.
  return path.size() == name.size() || path[path.size() - name.size() - 1] == '/';
}

// Whether resolving the key could reach a template that is being read.
bool ReachesTemplateBeingRead(const std::string& bundlePath, const std::string& key) {
  const std::size_t colon = key.find(':');
  if (colon == std::string::npos) return Reading().count({bundlePath, key}) != 0;
  const std::string bundleName = key.substr(0, colon);
  const std::string assetName = key.substr(colon + 1);
  // A qualified key may give just the end of a bundle path, so it is compared with the templates
  // in progress one by one rather than looked up as an exact pair.
  for (const auto& [path, name] : Reading()) {
    if (name == assetName && PathEndsWithName(path, bundleName)) return true;
  }
  return false;
}

}  // namespace

void RegisterTemplateAssetTypes() {
  NamedNodeTable::RegisterType();
  AssetTypeRegistry::Register("GameObject", [](const AssetRecord& r, AssetLoadContext& context) {
    std::string why;
    // Nesting is measured on the raw text first, so a payload that is too deep never reaches the
    // parser or ReadNodeTree.
    if (!JsonWithinDepth(r.payload, kMaxJsonDepth, &why)) throw AssetLoadError("template " + r.name + ": " + why);
    auto doc = Json::parse(r.payload.begin(), r.payload.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) throw AssetLoadError("template " + r.name + " is not a node tree");
    AssetBundle* bundle = context.bundle;
    const std::string bundlePath = bundle ? bundle->path() : std::string();
    const std::pair<std::string, std::string> self{bundlePath, r.name};
    // Must be in the set before ReadNodeTree can run the resolver. Done removes it again on return
    // or throw; a leftover entry would make later references to this template resolve to null.
    Reading().insert(self);
    struct Done {
      std::pair<std::string, std::string> key;
      ~Done() { Reading().erase(key); }
    } done{self};
    NodeReadOptions options;
    options.resolveAsset = [bundle, bundlePath](const std::string& key) -> std::shared_ptr<Object> {
      if (ReachesTemplateBeingRead(bundlePath, key)) {
        Debug::LogWarning("template " + key + " refers to itself: reference left empty");
        return nullptr;
      }
      return ResolveAssetKey(bundle, key);
    };
    std::shared_ptr<GameObject> root = ReadNodeTree(doc, options);
    if (!root) throw AssetLoadError("template " + r.name + " is not a valid node tree");
    return std::static_pointer_cast<Object>(root);
  });
}

}  // namespace engine
