/*
 * Turns JSON node trees into detached scene objects and back. Reading takes two passes: ReadTree
 * builds the nodes and components and queues each component's field record, then ReadNodeTree
 * fills those fields through a TreeReferenceReader. Structural faults travel up in a NodeError and
 * end the read with null, while an unknown component type, an unreadable field or a broken
 * reference costs a warning and the rest is kept. Writing recurses over the live tree and turns
 * object pointers into paths below the written root, the same form that the reader looks up from
 * its own root.
 */
#include "engine/core/node_format.h"

#include <cstdint>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace engine {
namespace {

// Filled at the point where a structural fault is found; ReadNodeTree alone turns it into a log
// line.
struct NodeError {
  std::string what;
  std::string path;
};

// An empty parent adds no slash: "" with "A" gives "A", and that with "B" gives "A/B".
std::string Join(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

std::string PathOf(const GameObject* go);

// Component found by a reference: the first of that registered type (or type name) on the node.
Component* FindComponentOf(GameObject* go, const std::string& type) {
  // Compares the exact dynamic type, so a component of a derived class does not match the
  // registered name of its base.
  if (const ComponentTypeInfo* info = ComponentRegistry::Find(type)) {
    for (const auto& c : go->component_list()) {
      const Component& component = *c;
      if (!c->IsDestroyed() && std::type_index(typeid(component)) == info->type) return c.get();
    }
  }
  // Reached for an unregistered name, and also when the registered type has no live instance on
  // this node.
  for (const auto& c : go->component_list())
    if (!c->IsDestroyed() && type == c->TypeName()) return c.get();
  return nullptr;
}

// Resolves references against the finished tree. It keeps `options` by reference, so the options
// must outlive it.
class TreeReferenceReader final : public ReferenceReader {
public:
  TreeReferenceReader(GameObject* root, const NodeReadOptions& options, const GameObject* context)
      : root_(root), options_(options), context_(context) {}

  std::shared_ptr<Object> Read(const Json& value) override {
    // JSON null is a valid empty reference and gives no warning, unlike the malformed values
    // below.
    if (value.is_null()) return nullptr;
    if (!value.is_object()) {
      Warn("a reference is not an object");
      return nullptr;
    }
    // "node" is tested first and each of its paths returns, so an "asset" beside it is ignored.
    if (auto it = value.find("node"); it != value.end()) {
      if (!it->is_string()) {
        Warn("a node reference is not a text");
        return nullptr;
      }
      std::string path = it->get<std::string>();
      Transform* t = root_->transform()->Find(path);
      if (t == nullptr) {
        Warn("no node '" + path + "' for a reference");
        return nullptr;
      }
      auto comp = value.find("component");
      // Without a "component" member the reference means the node itself.
      if (comp == value.end()) return t->gameObject()->shared_from_this();
      if (!comp->is_string()) {
        Warn("a component reference is not a text");
        return nullptr;
      }
      Component* c = FindComponentOf(t->gameObject(), comp->get<std::string>());
      if (c == nullptr) {
        Warn("no component '" + comp->get<std::string>() + "' on '" + path + "' for a reference");
        return nullptr;
      }
      return c->shared_from_this();
    }
    if (auto it = value.find("asset"); it != value.end()) {
      if (!it->is_string()) {
        Warn("an asset reference is not a text");
        return nullptr;
      }
      if (!options_.resolveAsset) return nullptr;
      return options_.resolveAsset(it->get<std::string>());
    }
    Warn("a reference names neither a node nor an asset");
    return nullptr;
  }

private:
  void Warn(const std::string& what);
  GameObject* root_;
  const NodeReadOptions& options_;
  const GameObject* context_;  // the node whose fields are read
};

// The counterpart of TreeReferenceReader: a target inside the tree becomes a path, another one an
// asset key if it has one, otherwise null.
class TreeReferenceWriter final : public ReferenceWriter {
public:
  TreeReferenceWriter(const GameObject& root, const NodeWriteOptions& options) : root_(root), options_(options) {}

  Json Write(const Object* target) override {
    if (target == nullptr || target->IsDestroyed()) return nullptr;
    const GameObject* node = dynamic_cast<const GameObject*>(target);
    const Component* comp = dynamic_cast<const Component*>(target);
    // A component is located through its node; its type is added to the reference further down.
    if (comp != nullptr) node = comp->gameObject();
    if (node != nullptr) {
      // A node outside the written tree has no path and falls through to the asset key.
      if (auto path = NodePath(root_, *node)) {
        Json ref = {{"node", *path}};
        if (comp != nullptr) {
          const ComponentTypeInfo* info = ComponentRegistry::Find(*comp);
          // The registered name comes first because FindComponentOf asks the registry first; the
          // plain type name matches its fallback search.
          ref["component"] = info ? info->name : std::string(comp->TypeName());
        }
        return ref;
      }
    }
    if (options_.assetKey) {
      if (auto key = options_.assetKey(*target)) return Json{{"asset", *key}};
    }
    return nullptr;
  }

private:
  const GameObject& root_;
  const NodeWriteOptions& options_;
};

// Work left for the second pass. Everything is a borrowed pointer: `fields` points into the
// caller's JSON, the others into the tree that the root keeps alive.
struct PendingFields {
  Component* component;
  const ComponentTypeInfo* info;
  const Json* fields;
  const GameObject* node;
};

// The node's path from the root of its tree by names; computed only for log lines, so a deep tree
// costs no copy of its path per level.
std::string PathOf(const GameObject* go) {
  // Collects names from the node upwards and joins them in reverse. The root's own name is
  // included, unlike in NodePath, and a null node gives an empty path.
  std::vector<const std::string*> names;
  for (const Transform* t = go != nullptr ? go->transform() : nullptr; t != nullptr; t = t->parent())
    names.push_back(&t->gameObject()->name());
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path = Join(path, **it);
  return path;
}

void TreeReferenceReader::Warn(const std::string& what) {
  Debug::LogWarning("Node format: " + what + " at '" + PathOf(context_) + "'");
}

// A missing key counts as success and leaves `out` at the caller's default; false means `err` is
// filled.
bool ReadVector(const Json& node, const char* key, Vector3& out, const GameObject* go, NodeError& err) {
  auto it = node.find(key);
  if (it == node.end()) return true;
  if (!ReadFloats(*it, &out[0], 3)) {
    err = {std::string("\"") + key + "\" is not three numbers", PathOf(go)};
    return false;
  }
  return true;
}

// A whole number from 0 to 31; refuses values that do not fit instead of truncating them.
bool ReadLayer(const Json& value, int& layer) {
  // Unsigned values are checked at full 64-bit width before the cast, so 4294967296 is refused
  // rather than cut down to 0.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > 31) return false;
    layer = static_cast<int>(v);
    return true;
  }
  // Numbers with a fraction part, even 3.0, are stored as floating point by the JSON library and
  // refused here.
  if (!value.is_number_integer()) return false;
  const auto v = value.get<std::int64_t>();
  if (v < 0 || v > 31) return false;
  layer = static_cast<int>(v);
  return true;
}

// One node's own members (everything but its children), parented under `parent` at once so that
// its path can be computed from the tree.
std::shared_ptr<GameObject> ReadOneNode(const Json& node, GameObject* parent, std::vector<PendingFields>& pending,
                                        NodeError& err) {
  if (!node.is_object()) {
    // No object exists for this node yet, so the error names its parent; for the root the path is
    // empty.
    err = {"a node is not a JSON object", PathOf(parent)};
    return nullptr;
  }
  std::string name = "GameObject";
  if (auto it = node.find("name"); it != node.end()) {
    if (!it->is_string()) {
      err = {"\"name\" is not a text", PathOf(parent)};
      return nullptr;
    }
    name = it->get<std::string>();
  }
  auto go = GameObject::CreateDetached(name);
  if (parent != nullptr) go->transform()->SetParent(parent->transform(), false);
  if (auto it = node.find("tag"); it != node.end()) {
    if (!it->is_string()) {
      err = {"\"tag\" is not a text", PathOf(go.get())};
      return nullptr;
    }
    go->set_tag(it->get<std::string>());
  }
  if (auto it = node.find("layer"); it != node.end()) {
    int layer = 0;
    if (!ReadLayer(*it, layer)) {
      err = {"\"layer\" is not a whole number from 0 to 31", PathOf(go.get())};
      return nullptr;
    }
    go->set_layer(layer);
  }
  if (auto it = node.find("active"); it != node.end()) {
    if (!it->is_boolean()) {
      err = {"\"active\" is not true or false", PathOf(go.get())};
      return nullptr;
    }
    go->SetActive(it->get<bool>());
  }
  Transform* t = go->transform();
  Vector3 position(0.0f);
  Vector3 scale(1.0f);
  if (!ReadVector(node, "position", position, go.get(), err) || !ReadVector(node, "scale", scale, go.get(), err))
    return nullptr;
  t->set_localPosition(position);
  t->set_localScale(scale);
  if (auto it = node.find("rotation"); it != node.end()) {
    float v[4];
    if (ReadFloats(*it, v, 3)) {
      t->set_localRotation(math::Euler(v[0], v[1], v[2]));
    } else if (ReadFloats(*it, v, 4)) {
      // The file keeps w last but the constructor takes it first: [0, 0, 0, 1] becomes
      // Quaternion(1, 0, 0, 0), the identity.
      t->set_localRotation(Quaternion(v[3], v[0], v[1], v[2]));
    } else {
      err = {"\"rotation\" is neither three Euler angles nor a quaternion [x, y, z, w]", PathOf(go.get())};
      return nullptr;
    }
  }
  if (auto it = node.find("components"); it != node.end()) {
    if (!it->is_array()) {
      err = {"\"components\" is not an array", PathOf(go.get())};
      return nullptr;
    }
    for (const Json& record : *it) {
      if (!record.is_object() || !record.contains("type") || !record["type"].is_string()) {
        err = {"a component record has no \"type\" text", PathOf(go.get())};
        return nullptr;
      }
      std::string type = record["type"].get<std::string>();
      if (type == "Transform") continue;  // every node has its own
      const ComponentTypeInfo* info = ComponentRegistry::Find(type);
      if (info == nullptr || !info->create) {
        Debug::LogWarning("Unknown component type '" + type + "' on '" + PathOf(go.get()) + "': skipped");
        continue;
      }
      std::shared_ptr<Component> c = info->create();
      if (!c) continue;
      // The type of "enabled" is checked for every component, but the value is applied to
      // behaviours only, before the component joins the node.
      if (auto en = record.find("enabled"); en != record.end()) {
        if (!en->is_boolean()) {
          err = {"\"enabled\" of '" + type + "' is not true or false", PathOf(go.get())};
          return nullptr;
        }
        if (auto* b = dynamic_cast<Behaviour*>(c.get())) b->set_enabled(en->get<bool>());
      }
      Component* raw = go->AddComponentInstance(std::move(c));
      if (raw == nullptr) continue;
      if (auto fields = record.find("fields"); fields != record.end()) {
        if (!fields->is_object()) {
          err = {"\"fields\" of '" + type + "' is not an object", PathOf(go.get())};
          return nullptr;
        }
        // Only the address of the record is queued, so the JSON document must stay unchanged until
        // the fields are read.
        pending.push_back({raw, info, &*fields, go.get()});
      }
    }
  }
  return go;
}

// The tree depth-first in document order, with an explicit stack instead of recursion: memory
// stays linear in the input and a deep file cannot exhaust the call stack.
std::shared_ptr<GameObject> ReadTree(const Json& rootNode, std::vector<PendingFields>& pending, NodeError& err) {
  // One entry per node whose children are being read; `next` is the index of the child to read
  // next.
  struct Level {
    const Json* children;
    std::size_t next;
    GameObject* parent;
  };
  std::vector<Level> levels;
  auto enter = [&](const Json& node, GameObject* go) {
    auto it = node.find("children");
    if (it == node.end()) return true;
    if (!it->is_array()) {
      err = {"\"children\" is not an array", PathOf(go)};
      return false;
    }
    // An empty array opens no level, so it is accepted even on a node at the depth limit.
    if (it->empty()) return true;
    // The stack holds the node's ancestors, so size + 1 is the node's own level. With a limit of
    // 512, a node at level 511 may have children and one at level 512 may not.
    if (levels.size() + 1 >= kMaxNodeTreeDepth) {
      err = {"the tree is deeper than " + std::to_string(kMaxNodeTreeDepth) + " levels", PathOf(go)};
      return false;
    }
    levels.push_back({&*it, 0, go});
    return true;
  };
  std::shared_ptr<GameObject> root = ReadOneNode(rootNode, nullptr, pending, err);
  if (!root || !enter(rootNode, root.get())) return nullptr;
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.children->size()) {
      levels.pop_back();
      continue;
    }
    // The index moves on before `enter` runs, because its push_back may reallocate `levels` and
    // leave `level` dangling.
    const Json& childNode = (*level.children)[level.next++];
    std::shared_ptr<GameObject> child = ReadOneNode(childNode, level.parent, pending, err);
    if (!child || !enter(childNode, child.get())) return nullptr;
  }
  return root;
}

// `path` serves the warning lines only; references get their paths from `refs`.
Json WriteNode(const GameObject& go, TreeReferenceWriter& refs, const std::string& path) {
  Json node = Json::object();
  node["name"] = go.name();
  node["tag"] = go.tag();
  node["layer"] = go.layer();
  node["active"] = go.activeSelf();
  const Transform* t = go.transform();
  node["position"] = WriteFloats(&t->localPosition()[0], 3);
  const Quaternion& q = t->localRotation();
  // Stored as x, y, z, w, the order ReadOneNode expects for four numbers.
  float r[4] = {q.x, q.y, q.z, q.w};
  node["rotation"] = WriteFloats(r, 4);
  node["scale"] = WriteFloats(&t->localScale()[0], 3);
  Json components = Json::array();
  for (const auto& c : go.component_list()) {
    // The transform is already written as position, rotation and scale, and the reader skips a
    // "Transform" record.
    if (c->IsDestroyed() || dynamic_cast<const Transform*>(c.get()) != nullptr) continue;
    const ComponentTypeInfo* info = ComponentRegistry::Find(*c);
    if (info == nullptr) {
      Debug::LogWarning(std::string("Node format: component type '") + c->TypeName() + "' on '" + path +
                        "' is not registered: not written");
      continue;
    }
    Json record = {{"type", info->name}};
    if (auto* b = dynamic_cast<const Behaviour*>(c.get())) record["enabled"] = b->enabled();
    Json fields = Json::object();
    for (const FieldInfo& f : info->fields) fields[f.name] = f.write(*c, refs);
    record["fields"] = std::move(fields);
    components.push_back(std::move(record));
  }
  node["components"] = std::move(components);
  Json children = Json::array();
  // Destroyed children can still be listed here, so they are left out together with their
  // subtrees.
  for (const auto& child : t->children())
    if (!child->IsDestroyed()) children.push_back(WriteNode(*child, refs, Join(path, child->name())));
  node["children"] = std::move(children);
  return node;
}

}  // namespace

std::shared_ptr<GameObject> ReadNodeTree(const nlohmann::json& node, const NodeReadOptions& options) {
  std::vector<PendingFields> pending;
  NodeError err;
  auto root = ReadTree(node, pending, err);
  if (!root) {
    Debug::LogError("Node format: " + err.what + " at '" + err.path + "'");
    return nullptr;
  }
  // Fields last, so that references can point anywhere in the tree.
  for (const PendingFields& p : pending) {
    // A reader per record, so that its warnings name the node that owns the component.
    TreeReferenceReader refs(root.get(), options, p.node);
    for (const FieldInfo& f : p.info->fields) {
      auto it = p.fields->find(f.name);
      // An absent field keeps the value the component was created with.
      if (it == p.fields->end()) continue;
      bool ok = false;
      // A throwing read, such as a JSON type mismatch, counts as an unreadable field, so the
      // remaining fields are still read.
      try {
        ok = f.read(*p.component, *it, refs);
      } catch (const std::exception&) {
        ok = false;
      }
      if (!ok)
        Debug::LogWarning("Field '" + f.name + "' of '" + p.info->name + "' on '" + PathOf(p.node) +
                          "' could not be read: skipped");
    }
  }
  return root;
}

nlohmann::json WriteNodeTree(const GameObject& root, const NodeWriteOptions& options) {
  TreeReferenceWriter refs(root, options);
  return WriteNode(root, refs, root.name());
}

// Climbs from `node` and stops at `root` before adding its name: for C under B under the root the
// result is "B/C". Passing the top without meeting `root` means another tree.
std::optional<std::string> NodePath(const GameObject& root, const GameObject& node) {
  std::vector<const std::string*> names;
  for (const Transform* t = node.transform(); t != nullptr; t = t->parent()) {
    if (t == root.transform()) {
      std::string path;
      for (auto it = names.rbegin(); it != names.rend(); ++it) path = Join(path, **it);
      return path;
    }
    names.push_back(&t->gameObject()->name());
  }
  return std::nullopt;
}

}  // namespace engine
