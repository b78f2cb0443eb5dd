#include "presentation/CameraCtrl.h"

#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"

engine::Transform* CameraCtrl::GetShadowObjectList() {
  if (shadowObjects.get() == nullptr)
    shadowObjects = engine::Handle<engine::GameObject>::From(engine::GameObject::Find("ShadowProjectorObjects"));
  engine::GameObject* found = shadowObjects.get();
  return found ? found->transform() : nullptr;
}

void CameraCtrl::RegisterType() {
  engine::ComponentRegistry::Register<CameraCtrl>("CameraCtrl").Field("shadowObjects", &CameraCtrl::shadowObjects);
}
