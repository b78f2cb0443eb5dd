#pragma once
// One look of a pickup chosen at random: when the behaviour is made it instantiates one of the
// candidate templates `gameObjects` (uniformly) under its own object at local (0, 0, 0) and keeps
// it as CurrentInstance; the instance is shown whenever the behaviour is enabled and hidden
// whenever it is disabled. An empty list, or a chosen candidate that is null, makes no instance.

#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"

class GoldRandom : public engine::ScriptBehaviour {
public:
  GoldRandom() { messages_ = 0; }
  const char* TypeName() const override { return "GoldRandom"; }

  std::vector<engine::Handle<engine::GameObject>> gameObjects;
  engine::Handle<engine::GameObject> CurrentInstance;

  static void RegisterType();

protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
};
