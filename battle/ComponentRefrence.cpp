/*
 * Turns a node into a text path and finds a node again from such a path, so a path taken from one
 * copy of a model works on another. The first name is searched for at any depth, the rest step by
 * step through direct children, and the rigid body look-up builds on that result.
 */
#include "battle/ComponentRefrence.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/physics/rigidbody.h"

namespace {

engine::Transform* DirectChild(const engine::Transform* parent, std::string_view name) {
  if (name.empty()) return nullptr;
  for (const auto& child : parent->children())
    if (child && child->name() == name) return child->transform();
  return nullptr;
}

engine::Transform* FindBelow(engine::Transform* node, std::string_view name) {
  for (const auto& child : node->children()) {
    if (!child) continue;
    if (child->name() == name) return child->transform();
    if (engine::Transform* hit = FindBelow(child->transform(), name)) return hit;
  }
  return nullptr;
}

}  // namespace

std::string ComponentRefrence::Object2Path(const engine::Transform* node) {
  if (node == nullptr || node->gameObject() == nullptr) return {};
  std::string path = node->gameObject()->name();
  for (const engine::Transform* p = node->parent(); p != nullptr; p = p->parent())
    path = p->gameObject()->name() + "/" + path;
  return path;
}

engine::Transform* ComponentRefrence::FindFrist(engine::Transform* root, std::string_view name) {
  if (root == nullptr || name.empty()) return nullptr;
  if (root->gameObject()->name() == name) return root;
  return FindBelow(root, name);
}

// For "Arm/Hand/Tip", "Arm" may lie at any depth, but "Hand" must be its direct child and "Tip" a
// direct child of "Hand". Without a slash, the whole text is the first segment.
engine::Transform* ComponentRefrence::FindChilder(engine::Transform* root, std::string_view path) {
  if (root == nullptr) return nullptr;
  std::size_t end = path.find('/');
  engine::Transform* node = FindFrist(root, path.substr(0, end));
  // This lets a path work on a renamed copy: "Hero/Body" on a root called "Hero2" finds no "Hero",
  // stays at the root and goes on to its child "Body".
  if (node == nullptr) node = root;
  while (end != std::string_view::npos && node != nullptr) {
    const std::size_t start = end + 1;
    end = path.find('/', start);
    node = DirectChild(node, path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  }
  return node;
}

engine::Rigidbody* ComponentRefrence::GetRigidbody(engine::Transform* root) const {
  // An empty Path resolves to root itself, so the body is then looked for, or added, there.
  engine::Transform* node = FindChilder(root, Path);
  if (node == nullptr) {
    engine::Debug::LogError("ComponentRefrence.GetRigidbody: no node at \"" + Path + "\"");
    return nullptr;
  }
  engine::GameObject* go = node->gameObject();
  if (auto* body = go->GetComponent<engine::Rigidbody>()) return body;
  return go->AddComponent<engine::Rigidbody>();
}
