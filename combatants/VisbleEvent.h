#pragma once
// The visibility relay on a combatant's node "Body": each frame it projects the node into the
// main camera's viewport and reports leaving it ("callback_member_on_became_in_visible") and
// entering it ("callback_member_on_became_visible") with the combatant's id, once per change.
// A point behind the camera counts as outside. The model counts as visible at first.

#include <cstdint>

#include "engine/core/behaviour.h"
#include "engine/core/math.h"

class VisbleEvent : public engine::ScriptBehaviour {
public:
  VisbleEvent() { messages_ = kUpdate; }
  const char* TypeName() const override { return "VisbleEvent"; }

  std::int32_t id = 0;
  bool isLook = true;
  engine::Vector3 visPos{0.0f};

  static void RegisterType();

  // One check against the main camera (the per-frame message calls it).
  void Check();

protected:
  void Update() override { Check(); }
};
