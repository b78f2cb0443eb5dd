#pragma once
// Keeps `target` at a fixed offset from its own object, along its own right, up and forward.

#include "engine/core/behaviour.h"
#include "engine/core/object.h"

namespace engine {
class Transform;
}

class Bulet : public engine::ScriptBehaviour {
public:
  Bulet() { messages_ = kUpdate; }
  const char* TypeName() const override { return "Bulet"; }

  float Speed = 5.0f;  // not read
  float offset_x = 5.0f;
  float offset_y = 5.0f;
  float offset_z = 5.0f;
  engine::Handle<engine::Transform> target;

  static void RegisterType();

protected:
  void Update() override;
};
