#include "projectiles/PatternSupport.h"

#include <cstdio>

#include "engine/assets/animation_curve.h"
#include "engine/assets/named_node_table.h"
#include "engine/core/game_object.h"
#include "host/RefObject.h"

namespace patterns {

std::int32_t FreshTimerKey() {
  static std::uint32_t counter = 0;
  // A counter times an odd constant: a bijection of 32-bit values, so unique for 2^32 keys, and
  // spread over the range like a hash.
  return static_cast<std::int32_t>(++counter * 2654435761u);
}

std::shared_ptr<const engine::AnimationCurve> OwnCurve(const engine::GameObject* model) {
  if (model == nullptr) return nullptr;
  auto* refs = model->GetComponent<RefObject>();
  if (refs == nullptr || refs->objects.empty()) return nullptr;
  auto first = refs->objects.front().lock();
  return std::dynamic_pointer_cast<const engine::AnimationCurve>(first);
}

std::string VectorText(const engine::Vector3& v) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.2f, %.2f, %.2f)", v.x, v.y, v.z);
  return text;
}

}  // namespace patterns

namespace patterns {

engine::Transform* NamedNode(const engine::GameObject* model, const std::string& key) {
  if (model == nullptr) return nullptr;
  auto* table = model->GetComponent<engine::NamedNodeTable>();
  if (table == nullptr) return nullptr;
  engine::Object* o = table->Get(key);
  if (auto* go = dynamic_cast<engine::GameObject*>(o)) return go->transform();
  if (auto* t = dynamic_cast<engine::Transform*>(o)) return t;
  return nullptr;
}

}  // namespace patterns
