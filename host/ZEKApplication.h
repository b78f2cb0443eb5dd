#pragma once
// The hidden host behaviour: hosts frame-stepped routines and a second per-frame hook.
// It is not kept across scene loads: a scene change destroys it, and the next GetInstance
// makes a fresh one with an empty onUpdate.

#include "engine/core/behaviour.h"
#include "engine/core/delegate.h"
#include "engine/core/object.h"

namespace ZEK {

class Application : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "ZEK.Application"; }

  // The live instance, made on an unnamed scene object when there is none or it was destroyed.
  static Application* GetInstance();

  // Fired each frame from Update, unguarded.
  engine::ActionList<> onUpdate;

  static inline engine::Handle<Application> instance;

protected:
  void Update() override;
};

}  // namespace ZEK
