#include <algorithm>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/lifecycle.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"

namespace engine {
namespace {

struct PendingDestroy {
  std::weak_ptr<Object> object;
  double due;
};

struct LifetimeState {
  std::vector<PendingDestroy> pending;
  std::vector<std::shared_ptr<Object>> graveyard;
};

LifetimeState& State() {
  static LifetimeState state;
  return state;
}

void DestroyNow(Object* obj) {
  if (auto* go = dynamic_cast<GameObject*>(obj)) {
    detail::Lifecycle::DestroyGameObject(go);
  } else if (auto* c = dynamic_cast<Component*>(obj)) {
    detail::Lifecycle::DestroyComponent(c);
  } else {
    ObjectLifetime::Mark(obj);
  }
}

}  // namespace

void Destroy(Object* obj, float delay) {
  if (obj == nullptr || obj->IsDestroyed()) return;
  std::weak_ptr<Object> weak = obj->weak_from_this();
  if (weak.expired()) {
    // Not owned by a shared_ptr: nothing can observe a delay, destroy it now.
    DestroyNow(obj);
    return;
  }
  double due = Time::timeAsDouble() + std::max(0.0f, delay);
  State().pending.push_back({std::move(weak), due});
}

void DestroyImmediate(Object* obj) {
  if (obj == nullptr || obj->IsDestroyed()) return;
  DestroyNow(obj);
}

void ObjectLifetime::EndOfFrame() {
  LifetimeState& s = State();
  double now = Time::timeAsDouble();
  // Destructions requested by OnDestroy during this pass run in the same pass when due.
  for (int pass = 0; pass < 64 && !s.pending.empty(); ++pass) {
    std::vector<PendingDestroy> due;
    std::vector<PendingDestroy> later;
    for (auto& p : s.pending) (p.due <= now + 1e-9 ? due : later).push_back(std::move(p));
    s.pending = std::move(later);
    if (due.empty()) break;
    for (auto& p : due)
      if (auto obj = p.object.lock()) DestroyImmediate(obj.get());
  }
  // Release memory of what was destroyed. Releasing can free further objects; their own
  // back-pointers are cut as they go.
  std::vector<std::shared_ptr<Object>> dead;
  dead.swap(s.graveyard);
  for (auto& obj : dead) detail::Lifecycle::Release(obj.get());
  dead.clear();
}

void ObjectLifetime::ClearPending() {
  State().pending.clear();
  std::vector<std::shared_ptr<Object>> dead;
  dead.swap(State().graveyard);
  for (auto& obj : dead) detail::Lifecycle::Release(obj.get());
}

std::size_t ObjectLifetime::PendingCount() { return State().pending.size(); }

void ObjectLifetime::KeepUntilEndOfFrame(std::shared_ptr<Object> obj) {
  if (obj) State().graveyard.push_back(std::move(obj));
}

}  // namespace engine
