/*
 * Awake makes the one choice and stores it; OnEnable and OnDisable only switch the stored
 * instance, and do nothing while CurrentInstance is empty.
 */
#include "combatants/GoldRandom.h"

#include "engine/core/component_registry.h"
#include "engine/core/instantiate.h"
#include "engine/core/random.h"
#include "engine/core/transform.h"

void GoldRandom::RegisterType() {
  engine::ComponentRegistry::Register<GoldRandom>("GoldRandom")
      .Field("gameObjects", &GoldRandom::gameObjects)
      .Field("CurrentInstance", &GoldRandom::CurrentInstance);
}

void GoldRandom::Awake() {
  // A copy of an object that already chose keeps the copied instance (Instantiate maps it).
  if (CurrentInstance.get() != nullptr || gameObjects.empty()) return;
  // The result is used as an index without a check, so this relies on the integer Range leaving
  // out its upper bound: three candidates give 0, 1 or 2.
  const int index = engine::Random::Range(0, static_cast<int>(gameObjects.size()));
  const engine::GameObject* chosen = gameObjects[static_cast<std::size_t>(index)].get();
  if (chosen == nullptr) return;
  engine::GameObject* look = engine::Instantiate(chosen, transform(), false);
  if (look == nullptr) return;
  // Drops the offset carried over from the template; rotation and scale are left as instantiated.
  look->transform()->set_localPosition(engine::Vector3(0.0f));
  CurrentInstance = engine::Handle<engine::GameObject>::From(look);
}

void GoldRandom::OnEnable() {
  if (engine::GameObject* look = CurrentInstance.get()) look->SetActive(true);
}

void GoldRandom::OnDisable() {
  if (engine::GameObject* look = CurrentInstance.get()) look->SetActive(false);
}
