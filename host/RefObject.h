#pragma once
// A list of engine objects authored on a scene object or template. Other code takes particular
// entries from it (a projectile model's first entry is its flight curve; a chunk's roadblock
// holder lists its obstacle grids).

#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/object.h"

class RefObject : public engine::ScriptBehaviour {
public:
  RefObject() { messages_ = 0; }  // no per-frame work
  const char* TypeName() const override { return "RefObject"; }

  std::vector<engine::Handle<engine::Object>> objects;

  // Registers the type (field "objects") so templates and scenes can carry it.
  static void RegisterType();
};
