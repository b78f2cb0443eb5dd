/*
 * Answers a component's transform and tag queries through the object carrying it, and passes
 * changes of the enabled flag on to Lifecycle.
 */
#include "engine/core/component.h"

#include "engine/core/behaviour.h"
#include "engine/core/game_object.h"
#include "engine/core/lifecycle.h"

namespace engine {

Transform* Component::transform() const { return game_object_ ? game_object_->transform() : nullptr; }

const std::string& Component::tag() const {
  // Static, because the returned reference must outlive this call.
  static const std::string kNone;
  return game_object_ ? game_object_->tag() : kNone;
}

bool Component::CompareTag(std::string_view tag) const { return game_object_ && game_object_->CompareTag(tag); }

void Component::RefreshEnabledState() { detail::Lifecycle::RefreshComponent(this); }

void Behaviour::set_enabled(bool enabled) {
  // An unchanged value stops here, with no refresh.
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  RefreshEnabledState();
}

}  // namespace engine
