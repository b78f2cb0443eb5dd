/*
 * Compares the node's viewport position with the remembered isLook on each check and calls Lua
 * only where the two disagree.
 */
#include "combatants/VisbleEvent.h"

#include "engine/core/component_registry.h"
#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "host/EventManager.h"
#include "host/EventNames.h"

void VisbleEvent::RegisterType() {
  engine::ComponentRegistry::Register<VisbleEvent>("VisbleEvent").Field("id", &VisbleEvent::id).Field("isLook", &VisbleEvent::isLook);
}

void VisbleEvent::Check() {
  engine::Camera* camera = engine::Camera::main();
  // Without a main camera or a transform isLook keeps its value, so nothing is reported.
  if (camera == nullptr || transform() == nullptr) return;
  visPos = camera->WorldToViewportPoint(transform()->position());
  const bool outside = visPos.x < 0.0f || visPos.x > 1.0f || visPos.y < 0.0f || visPos.y > 1.0f || visPos.z < 0.0f;
  if (outside) {
    if (isLook) {
      // Flipped ahead of the call, so a Check run from within the callback does not report the
      // same change again.
      isLook = false;
      EventManager::GetInstance()->CallLuaFunc(EventNames::CALLBACK_MEMBER_ON_BECAME_IN_VISIBLE, id);
    }
  } else if (!isLook) {
    isLook = true;
    EventManager::GetInstance()->CallLuaFunc(EventNames::CALLBACK_MEMBER_ON_BECAME_VISIBLE, id);
  }
}
