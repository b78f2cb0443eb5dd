/*
 * Hands out a lazily created Application component, whose Update fires onUpdate.
 */
#include "host/ZEKApplication.h"

#include "engine/core/game_object.h"

namespace ZEK {

Application* Application::GetInstance() {
  // Whenever the handle reads null, a new component takes its place.
  if (Application* live = instance.get()) return live;
  engine::GameObject* go = engine::GameObject::Create();
  auto* app = go->AddComponent<Application>();
  instance = engine::Handle<Application>::From(app);
  return app;
}

void Application::Update() { onUpdate.Fire(); }

}  // namespace ZEK
