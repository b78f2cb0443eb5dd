#include "host/KVResource.h"

#include <memory>
#include <stdexcept>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_types.h"
#include "engine/assets/named_node_table.h"
#include "engine/core/game_object.h"
#include "engine/core/safe_name.h"
#include "host/PathHelper.h"

namespace {

// Built-in resources ship inside the build: a bundle among the packaged files, never replaced
// by a downloaded copy.
constexpr const char* kBuiltinBundle = "builtin_resources.ab";

// Kept open once read, so the template and its text assets stay loaded; opened again when the
// packaged folder changes (tests) or after a failed open.
// Never destroyed at exit, like the managers.
std::shared_ptr<engine::AssetBundle> BuiltinBundle() {
  static auto& bundle = *new std::shared_ptr<engine::AssetBundle>();
  static auto& openedFrom = *new std::string();
  const std::string path = engine::JoinPath(PathHelper::AppResPath(), kBuiltinBundle);
  if (!bundle || bundle->isUnloaded() || openedFrom != path) {
    bundle = engine::AssetBundle::LoadFromFile(path);
    openedFrom = path;
  }
  return bundle;
}

}  // namespace

std::string ReadKVText(const std::string& key) {
  std::shared_ptr<engine::AssetBundle> holder = BuiltinBundle();
  if (!holder) throw std::runtime_error("resource KV not found");
  auto kv = holder->LoadAsset<engine::GameObject>("KV");
  if (!kv) throw std::runtime_error("resource KV is not a scene object");
  auto* table = kv->GetComponent<engine::NamedNodeTable>();
  if (table == nullptr) throw std::runtime_error("resource KV has no named-node table");
  if (!table->Contains(key)) throw std::runtime_error("resource KV has no key " + key);
  auto* text = table->Get<engine::TextAsset>(key);
  if (text == nullptr) throw std::runtime_error("KV entry " + key + " is not a text asset");
  return text->text();
}

std::shared_ptr<engine::Object> LoadBuiltinResource(const std::string& path) {
  std::shared_ptr<engine::AssetBundle> holder = BuiltinBundle();
  return holder ? holder->LoadAsset(path) : nullptr;
}
