#pragma once
// The battle camera rig, on the scene object "CameraRoot" (its child "Camera" carries the main
// camera). So far it answers the parent of the combatants' shadow objects; following, shakes
// and the shadow projector come with the rest of the rig.

#include "engine/core/behaviour.h"
#include "engine/core/object.h"

namespace engine {
class GameObject;
class Transform;
}  // namespace engine

class CameraCtrl : public engine::ScriptBehaviour {
public:
  CameraCtrl() { messages_ = 0; }
  const char* TypeName() const override { return "CameraCtrl"; }

  // The scene object "ShadowProjectorObjects", found on first use and kept while it lives.
  engine::Handle<engine::GameObject> shadowObjects;

  // The transform of "ShadowProjectorObjects"; null when the scene has none.
  engine::Transform* GetShadowObjectList();

  static void RegisterType();
};
