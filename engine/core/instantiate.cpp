/*
 * Copies a game object with its components and descendants and places the copy in the active scene
 * or under a parent. CloneStructure builds a detached tree and records which copy belongs to which
 * original; only then does CloneDetached copy the registered fields, because a field may refer to
 * any part of the tree. Place sets the pose and attaches the copy last. A detached object gets no
 * lifecycle calls, so Awake cannot run before fields and pose are in place.
 */
#include "engine/core/instantiate.h"

#include <unordered_map>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"

namespace engine {
namespace {

// Maps each original object of the tree (scene objects, transforms, components) to its copy.
using CloneMap = std::unordered_map<const Object*, Object*>;

struct FieldCopy {
  const Component* original;
  Component* copy;
  const ComponentTypeInfo* info;
};

// References into the tree go to the copy's counterparts; anything else is shared.
class CloneMapper final : public ReferenceMapper {
public:
  explicit CloneMapper(const CloneMap& map) : map_(map) {}
  std::shared_ptr<Object> Map(const Object* target) override {
    // A reference to a destroyed object becomes null in the copy.
    if (target == nullptr || target->IsDestroyed()) return nullptr;
    if (auto it = map_.find(target); it != map_.end()) return it->second->shared_from_this();
    return std::const_pointer_cast<Object>(target->shared_from_this());
  }

private:
  const CloneMap& map_;
};

std::shared_ptr<GameObject> CloneStructure(const GameObject& original, CloneMap& map, std::vector<FieldCopy>& copies) {
  auto copy = GameObject::CreateDetached(original.name());
  copy->set_tag(original.tag());
  copy->set_layer(original.layer());
  // No callbacks follow, as the copy has no scene yet.
  copy->SetActive(original.activeSelf());
  const Transform* ot = original.transform();
  Transform* ct = copy->transform();
  ct->set_localPosition(ot->localPosition());
  ct->set_localRotation(ot->localRotation());
  ct->set_localScale(ot->localScale());
  map[&original] = copy.get();
  map[ot] = ct;
  for (const auto& c : original.component_list()) {
    // CreateDetached already made the copy's Transform and its values are set above, so the
    // original's is skipped.
    if (c->IsDestroyed() || c.get() == ot) continue;
    const ComponentTypeInfo* info = ComponentRegistry::Find(*c);
    if (info == nullptr || !info->create) {
      Debug::LogWarning(std::string("Instantiate: component type '") + c->TypeName() + "' is not registered: not copied");
      continue;
    }
    std::shared_ptr<Component> cc = info->create();
    if (!cc) continue;
    if (auto* ob = dynamic_cast<const Behaviour*>(c.get())) {
      if (auto* cb = dynamic_cast<Behaviour*>(cc.get())) cb->set_enabled(ob->enabled());
    }
    Component* raw = copy->AddComponentInstance(std::move(cc));
    if (raw == nullptr) continue;
    map[c.get()] = raw;
    copies.push_back({c.get(), raw, info});
  }
  for (const auto& child : ot->children()) {
    if (child->IsDestroyed()) continue;
    auto cchild = CloneStructure(*child, map, copies);
    // False keeps the local values just copied; the parent then owns the child.
    cchild->transform()->SetParent(ct, false);
  }
  return copy;
}

}  // namespace

std::shared_ptr<GameObject> CloneDetached(const GameObject& original, const Component* find, Component** found) {
  CloneMap map;
  std::vector<FieldCopy> copies;
  auto root = CloneStructure(original, map, copies);
  // Only the root is renamed: "Enemy" becomes "Enemy(Clone)" and its children keep their names.
  root->set_name(original.name() + "(Clone)");
  CloneMapper mapper(map);
  for (const FieldCopy& fc : copies) {
    for (const FieldInfo& f : fc.info->fields) {
      // Caught per field, so one that throws a std::exception costs a warning and the rest are
      // still copied.
      try {
        if (!CopyField(f, *fc.original, *fc.copy, mapper))
          Debug::LogWarning("Instantiate: field '" + f.name + "' of '" + fc.info->name + "' could not be copied");
      } catch (const std::exception& e) {
        Debug::LogWarning("Instantiate: field '" + f.name + "' of '" + fc.info->name + "' could not be copied: " + e.what());
      }
    }
  }
  if (found != nullptr) {
    *found = nullptr;
    // Stays null when find is null or its component was skipped in the copy.
    if (auto it = map.find(find); it != map.end()) *found = dynamic_cast<Component*>(it->second);
  }
  return root;
}

std::shared_ptr<GameObject> CloneDetached(const GameObject& original) { return CloneDetached(original, nullptr, nullptr); }

namespace {

// Places the copy with the given world pose, or with its own local values when there is none;
// the pose is set before the copy joins the scene, so Awake sees it.
GameObject* Place(std::shared_ptr<GameObject> clone, Transform* parent, const Vector3* worldPos,
                  const Quaternion* worldRot) {
  if (!clone) return nullptr;
  GameObject* raw = clone.get();
  Transform* t = raw->transform();
  if (parent != nullptr) {
    if (parent->IsDestroyed() || parent->gameObject() == nullptr || parent->gameObject()->IsDestroyed()) {
      Debug::LogError("Instantiate: the parent has been destroyed");
      // Returning lets go of the clone, which never joined a scene and so had no Awake.
      return nullptr;
    }
    if (worldPos != nullptr) t->set_localPosition(parent->InverseTransformPoint(*worldPos));
    // Undoes the parent's turn: with the parent at 90 degrees about y and 120 wanted, the local
    // turn is 30. SetParent with false then keeps these local values.
    if (worldRot != nullptr) t->set_localRotation(math::Inverse(parent->rotation()) * *worldRot);
    t->SetParent(parent, false);
    return raw;
  }
  if (worldPos != nullptr) t->set_localPosition(*worldPos);
  if (worldRot != nullptr) t->set_localRotation(*worldRot);
  SceneManager::AttachRoot(std::move(clone), SceneManager::GetActiveScene());
  return raw;
}

}  // namespace

GameObject* PlaceClone(std::shared_ptr<GameObject> clone, const GameObject& original, Transform* parent,
                       bool worldPositionStays) {
  Vector3 pos = original.transform()->position();
  Quaternion rot = original.transform()->rotation();
  // Without a parent the world pose is always used: an original at local (1, 0, 0) under an
  // unturned, unscaled parent at (5, 0, 0) gives a root at (6, 0, 0). With a parent and the flag
  // false, null pointers leave the copied local values.
  bool world = parent == nullptr || worldPositionStays;
  return Place(std::move(clone), parent, world ? &pos : nullptr, world ? &rot : nullptr);
}

GameObject* Instantiate(const GameObject* original, Transform* parent, bool worldPositionStays) {
  if (original == nullptr || original->IsDestroyed()) {
    Debug::LogError("Instantiate: the object to copy is null or destroyed");
    return nullptr;
  }
  return PlaceClone(CloneDetached(*original), *original, parent, worldPositionStays);
}

GameObject* Instantiate(const GameObject* original, const Vector3& position, const Quaternion& rotation,
                        Transform* parent) {
  if (original == nullptr || original->IsDestroyed()) {
    Debug::LogError("Instantiate: the object to copy is null or destroyed");
    return nullptr;
  }
  // Position and rotation are world values even under a parent; Place converts them.
  return Place(CloneDetached(*original), parent, &position, &rotation);
}

}  // namespace engine
