/*
 * Keeps effect graphs and line renderers as plain state that other code sets and reads back.
 * Property writes go to two separate maps, floats and vectors, so one name can hold a value of
 * each kind. Enabling a component with playOnAwake set goes through the same Play that callers
 * use, so it counts as a play too.
 */
#include "engine/render/visual_effect.h"

#include <functional>

#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace engine {

// The maps compare with std::less<>, so find takes the string_view as it is; a std::string is
// built only when a name is first added.
void VisualEffect::SetFloat(std::string_view name, float value) {
  auto it = floats_.find(name);
  if (it == floats_.end()) floats_.emplace(std::string(name), value);
  else it->second = value;
}

void VisualEffect::SetVector3(std::string_view name, const Vector3& value) {
  auto it = vectors_.find(name);
  if (it == vectors_.end()) vectors_.emplace(std::string(name), value);
  else it->second = value;
}

float VisualEffect::GetFloat(std::string_view name) const {
  auto it = floats_.find(name);
  return it == floats_.end() ? 0.0f : it->second;
}

Vector3 VisualEffect::GetVector3(std::string_view name) const {
  auto it = vectors_.find(name);
  return it == vectors_.end() ? Vector3(0.0f) : it->second;
}

bool VisualEffect::HasVector3(std::string_view name) const { return vectors_.find(name) != vectors_.end(); }

void VisualEffect::Play() {
  playing_ = true;
  ++plays_;
}

void VisualEffect::Stop() { playing_ = false; }

void VisualEffect::OnEnable() {
  if (playOnAwake) Play();
}

namespace {
void Collect(const Transform* t, std::vector<VisualEffect*>& out) {
  for (VisualEffect* v : t->gameObject()->GetComponents<VisualEffect>()) out.push_back(v);
  for (int i = 0; i < t->childCount(); ++i) Collect(t->GetChild(i), out);
}
}  // namespace

// A null or destroyed root gives an empty list, and its transform is never touched.
std::vector<VisualEffect*> VisualEffect::InHierarchy(const GameObject* root) {
  std::vector<VisualEffect*> out;
  if (root != nullptr && !root->IsDestroyed()) Collect(root->transform(), out);
  return out;
}

// Walks the whole subtree even though one graph is returned, so the cost grows with the hierarchy.
VisualEffect* VisualEffect::FirstInHierarchy(const GameObject* root) {
  std::vector<VisualEffect*> all = InHierarchy(root);
  return all.empty() ? nullptr : all.front();
}

// The count is checked before the cast because -1 as a size_t would ask for an enormous list.
// Points below the new count survive: going from 2 to 4 keeps points 0 and 1.
void LineRenderer::set_positionCount(int count) { positions_.resize(count > 0 ? static_cast<std::size_t>(count) : 0u, Vector3(0.0f)); }

void LineRenderer::SetPosition(int index, const Vector3& position) {
  if (index < 0 || index >= positionCount()) {
    Debug::LogError("LineRenderer.SetPosition: index " + std::to_string(index) + " outside 0.." +
                    std::to_string(positionCount() - 1));
    return;
  }
  positions_[static_cast<std::size_t>(index)] = position;
}

Vector3 LineRenderer::GetPosition(int index) const {
  if (index < 0 || index >= positionCount()) return Vector3(0.0f);
  return positions_[static_cast<std::size_t>(index)];
}

void RegisterVisualEffectComponents() {
  ComponentRegistry::Register<VisualEffect>("VisualEffect").Field("playOnAwake", &VisualEffect::playOnAwake);
  ComponentRegistry::Register<LineRenderer>("LineRenderer")
      .Field("startWidth", &LineRenderer::startWidth)
      .Field("endWidth", &LineRenderer::endWidth)
      .Field("useWorldSpace", &LineRenderer::useWorldSpace)
      .Field("enabled", &LineRenderer::enabled);
}

}  // namespace engine
