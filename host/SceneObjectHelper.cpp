/*
 * Finds engine objects in two ways: by key in a named-node table, and by walking a transform tree.
 * The template lookups end in GetMatchingImpl, which takes an accept callback and turns failures
 * into a log line and null. Get on a scene object throws instead, and GetTextAsset and
 * GetGameObject let that throw pass. Nothing is cached here; the template is asked from
 * ABResources at each call.
 */
#include "host/SceneObjectHelper.h"

#include <exception>
#include <stdexcept>
#include <typeindex>
#include <typeinfo>

#include "engine/assets/named_node_table.h"
#include "engine/assets/asset_types.h"
#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "host/Define.h"
#include "host/StringHelper.h"
#include "resources/ABResources.h"
#include "resources/AssetBundleHelper.h"

namespace {

// The table on obj, or null.
const engine::NamedNodeTable* TableOf(engine::GameObject* obj) { return obj->GetComponent<engine::NamedNodeTable>(); }

// The second "/" segment, or the whole text when there is no slash: "Bundle" stays "Bundle", and
// "folder/Chunk/key" has slashes at 6 and 12, so five characters from 7 give "Chunk".
std::string TemplateName(const std::string& abName) {
  std::size_t slash = abName.find('/');
  if (slash == std::string::npos) return abName;
  std::size_t next = abName.find('/', slash + 1);
  return abName.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
}

// ctx must point to a live std::string_view. GetOfType passes the address of its own parameter,
// which is enough because the callback runs before GetOfType returns. The match is on the exact
// name, so a derived type with another name is refused.
bool IsType(engine::Object* o, const void* ctx) {
  return o != nullptr && std::string_view(o->TypeName()) == *static_cast<const std::string_view*>(ctx);
}

}  // namespace

// Accept and ctx stand in for a template parameter, so this body is compiled once for every result
// type. A missing key or a refused type gives null silently; only exceptions are logged. An empty
// key list also gives null without a log line.
engine::Object* SceneObjectHelper::GetMatchingImpl(const std::string& abName, const Keys& paths,
                                                   bool (*accept)(engine::Object*, const void*), const void* ctx) {
  try {
    engine::Handle<engine::Object> asset =
        ABResources::GetInstance()->GetAsset(AssetBundleHelper::StringToAB(abName), TemplateName(abName));
    auto* prefab = dynamic_cast<engine::GameObject*>(asset.get());
    if (prefab == nullptr) {
      // A non-empty handle here means the asset exists but is of another type, so the two messages
      // tell a wrong asset from a missing one.
      throw std::runtime_error(asset ? "template " + TemplateName(abName) + " is not a scene object"
                                     : "template " + TemplateName(abName) + " not found");
    }
    const engine::NamedNodeTable* table = TableOf(prefab);
    if (table == nullptr) throw std::runtime_error("template " + TemplateName(abName) + " has no named-node table");
    engine::Object* result = nullptr;
    // Every key is looked up; only the last one counts. (The editor bundle index that a miss
    // would consult in editor mode gives nothing in a build.)
    for (const std::string& key : paths) {
      engine::Object* found = table->Get(key);
      // Each pass overwrites the result: with keys k1 and k2, a hit on k1 is dropped when k2 is
      // absent or refused.
      result = (found != nullptr && accept(found, ctx)) ? found : nullptr;
    }
    return result;
  } catch (const std::exception& e) {
    engine::Debug::LogError("abName:" + abName + "  paths:" + (paths.empty() ? std::string() : paths.front()) +
                            " ex :" + e.what() + " ");
    return nullptr;
  }
}

engine::GameObject* SceneObjectHelper::GetObjectInABPaths(const std::string& abName, const Keys& paths) {
  return Get<engine::GameObject>(abName, paths);
}

engine::Object* SceneObjectHelper::GetOfType(const std::string& abName, const Keys& paths, std::string_view typeName) {
  return GetMatchingImpl(abName, paths, &IsType, &typeName);
}

engine::Object* SceneObjectHelper::GetAudioClipInABPaths(const std::string& abName, const Keys& paths) {
  return GetOfType(abName, paths, "AudioClip");
}

engine::Object* SceneObjectHelper::GetMaterialInABPaths(const std::string& abName, const Keys& paths) {
  return GetOfType(abName, paths, "Material");
}

engine::Object* SceneObjectHelper::GetTextureInABPaths(const std::string& abName, const Keys&) {
  Keys keys = StringHelper::StringToSplit(abName);
  // StringToSplit drops the first segment, so it is put back: "A/b/c" gives the keys A, b, c, and
  // c decides the result.
  keys.insert(keys.begin(), StringHelper::GetSplitAB(abName));
  return GetOfType(abName, keys, "SpriteAtlas");
}

engine::Object* SceneObjectHelper::Get(engine::GameObject* gameObject, const std::string& key) {
  // Read before the try block so that the handler can name the object, with "null" standing for a
  // null pointer.
  const std::string objectName = gameObject != nullptr ? gameObject->name() : std::string("null");
  try {
    if (gameObject == nullptr) throw std::invalid_argument("the object is null");
    const engine::NamedNodeTable* table = TableOf(gameObject);
    if (table == nullptr) throw std::runtime_error("the object has no named-node table");
    return table->Get(key);
  } catch (const std::exception&) {
    // throw_with_nested has to run inside the handler, since it captures the exception being
    // handled as the cause.
    std::throw_with_nested(engine::ScriptError("从对象[" + objectName + "]的节点表中获取Key[" + key + "]失败"));
  }
}

// Null covers both an absent key and an object of another type; a null object or a missing table
// still throws from Get.
engine::Object* SceneObjectHelper::GetTextAsset(engine::GameObject* gameObject, const std::string& key) {
  return dynamic_cast<engine::TextAsset*>(Get(gameObject, key));
}

engine::GameObject* SceneObjectHelper::GetGameObject(engine::GameObject* gameObject, const std::string& key) {
  return dynamic_cast<engine::GameObject*>(Get(gameObject, key));
}

engine::Component* SceneObjectHelper::Ensure(engine::GameObject* gameObject, std::string_view componentType) {
  if (gameObject == nullptr || gameObject->IsDestroyed() || componentType.empty()) return nullptr;
  const engine::ComponentTypeInfo* info = engine::ComponentRegistry::Find(componentType);
  for (const auto& c : gameObject->component_list()) {
    if (c->IsDestroyed()) continue;
    const engine::Component& component = *c;
    // A registered type is compared by exact dynamic type, so a derived component does not count
    // and a new one is added beside it. An unregistered name can still match an existing component
    // through TypeName.
    if (info != nullptr ? std::type_index(typeid(component)) == info->type : componentType == component.TypeName()) {
      return c.get();
    }
  }
  // Without a registered create function nothing can be added, so such a type is only ever found,
  // not made.
  if (info == nullptr || !info->create) return nullptr;
  return gameObject->AddComponent(componentType);
}

engine::Transform* SceneObjectHelper::FindFrist(engine::Transform* root, std::string_view name) {
  if (root == nullptr) return nullptr;
  // Pre-order walk with an explicit stack: deep hierarchies do not grow the call stack.
  std::vector<engine::Transform*> stack{root};
  while (!stack.empty()) {
    engine::Transform* node = stack.back();
    stack.pop_back();
    if (node->gameObject() != nullptr && node->gameObject()->name() == name) return node;
    const auto& children = node->children();
    // Children go on in reverse so that the first is popped first: for children A and B the stack
    // gets B, then A, and A's whole subtree is visited before B.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (*it) stack.push_back((*it)->transform());
    }
  }
  return nullptr;
}

engine::Transform* SceneObjectHelper::FindChilder(engine::Transform* root, std::string_view path, bool IsNullParent) {
  if (root == nullptr) return nullptr;
  std::vector<std::string_view> segments;
  // "a.b/c.d" becomes "a", "b/c" and "d". Even an empty path yields one empty segment, so
  // segments.front() below is valid.
  for (std::size_t start = 0;;) {
    std::size_t dot = path.find('.', start);
    segments.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  engine::Transform* current = FindFrist(root, segments.front());
  // From here current is never null, so a non-null root always gives a non-null result. Callers
  // cannot take the returned transform as proof that the path exists.
  if (current == nullptr) current = root;
  if (!IsNullParent) return current;
  for (std::size_t i = 1; i < segments.size(); ++i) {
    if (engine::Transform* child = current->Find(segments[i])) current = child;
  }
  return current;
}

void SceneObjectHelper::ClearChilder(engine::Transform* root) {
  if (root == nullptr) return;
  std::vector<engine::GameObject*> children;
  // The pointers are copied first so that the destroying loop does not depend on root's own child
  // list staying unchanged.
  for (const auto& child : root->children()) children.push_back(child.get());
  for (engine::GameObject* child : children) engine::Destroy(child);
}
