#pragma once
// A development behaviour: drives a scripted state machine from "idle" to "attack" after three
// seconds of game time, logging the current state and ticking it each frame. Only development
// scenes carry it; nothing creates it and the scripts have no binding for it.

#include <memory>

#include "engine/core/behaviour.h"

class StateSystem;

class NpcBase : public engine::ScriptBehaviour {
public:
  NpcBase();
  ~NpcBase() override;
  const char* TypeName() const override { return "NpcBase"; }

  StateSystem* stateSystem() const { return stateSystem_.get(); }

  static void RegisterType();

protected:
  void Start() override;
  void Update() override;

private:
  engine::Routine SwitchLater();

  std::unique_ptr<StateSystem> stateSystem_;
};
