#pragma once
// The authored data of a connector chunk's link: on the link root ("LinkRoot") and on each of
// its jump points (the root's children, in order). A point's values describe the segment that
// starts at it.

#include <memory>

#include "engine/core/behaviour.h"

namespace engine {
class AnimationCurve;
}

class LinkData : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "LinkData"; }

  // Height offset over the segment's normalised flight time 0..1 (an asset reference; none:
  // a flat flight).
  std::shared_ptr<engine::AnimationCurve> curve;
  // Flight time of the segment in seconds.
  float Timer = 0.0f;
  // On a point: the turn towards the next point before its segment. On the root: the base time
  // of the camera's move to the fixed pose (divided by the traversal's speed).
  float turntime = 0.1f;

  // Registers the component type (idempotent).
  static void RegisterType();
};
