/*
 * Plays projectile effects by moving "EndPoint" nodes or effect parameters from timer callbacks.
 * The effect methods check their nodes, set a first position and then hand the rest to mTimer,
 * which Update advances; without that call none of the movement happens. The targets come from
 * gos, and the id parameters of the methods are not read. Callbacks hold handles to scene objects
 * and test them on each run, since the objects can be destroyed while a timer is pending. Timers
 * are told apart by integer ids, often made from a name with PropertyToID.
 */
#include "devtests/NewBehaviourScript.h"

#include <cstddef>
#include <string>

#include <glm/glm.hpp>

#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/core/object.h"
#include "engine/core/script_error.h"
#include "engine/core/transform.h"
#include "engine/render/render_pipeline.h"
#include "engine/render/visual_effect.h"
#include "host/SceneObjectHelper.h"

namespace {

// The keyed node of an object's named-node table; a miss is a ScriptError.
engine::Transform* Keyed(engine::GameObject* owner, const std::string& key) {
  engine::GameObject* node = SceneObjectHelper::GetGameObject(owner, key);
  if (node == nullptr) throw engine::ScriptError("node " + key + " of " + owner->name() + " is not a scene object");
  return node->transform();
}

}  // namespace

void NewBehaviourScript::RegisterComponentType() {
  engine::ComponentRegistry::Register<NewBehaviourScript>("NewBehaviourScript")
      .Field("StartPoint", &NewBehaviourScript::StartPoint)
      .Field("EndPoint", &NewBehaviourScript::EndPoint)
      .Field("Result", &NewBehaviourScript::Result)
      .Field("Distance", &NewBehaviourScript::Distance)
      .Field("Angle", &NewBehaviourScript::Angle)
      .Field("bullet", &NewBehaviourScript::bullet);
}

// With start (0, 0, 0), end (0, 0, 10) and distance 2, angle 0 gives (0, 0, 12), straight beyond
// the end, and angle 180 gives (0, 0, 8), back toward the start.
engine::Vector3 NewBehaviourScript::GetDirectionPosition(const engine::Vector3& start, const engine::Vector3& end,
                                                         float distance, float angle) {
  const engine::Vector3 look = engine::math::EulerAngles(engine::math::LookRotation(end - start));
  const engine::Quaternion heading = engine::math::Euler(look + engine::Vector3(0.0f, angle, 0.0f));
  return end + (heading * engine::vec3::forward) * distance;
}

// The timer is not removed in this class, so Result keeps following when the points, Distance or
// Angle change. Result stays where it is while one of the three handles is empty.
void NewBehaviourScript::Start() {
  mTimer.AddTimer(0.0f, engine::Shader::PropertyToID("Start"), [this](int) {
    if (!StartPoint || !EndPoint || !Result) return;
    Result->set_position(GetDirectionPosition(StartPoint->position(), EndPoint->position(), Distance, Angle));
    Triggert = false;
  });
}

void NewBehaviourScript::Update() {
  mTimer.Update();
  if (action) action();
}

// A missing bullet or "EndPoint" throws before gos is looked at, so a wrongly built scene shows up
// even without a target.
void NewBehaviourScript::PlayLaseEffect(int, float line_distance, float, float) {
  if (!bullet) throw engine::ScriptError("PlayLaseEffect: no bullet");
  engine::Transform* endPoint = SceneObjectHelper::FindFrist(bullet->transform(), "EndPoint");
  if (endPoint == nullptr) throw engine::ScriptError("PlayLaseEffect: no node EndPoint below " + bullet->name());
  if (gos.empty() || !gos.front()) return;
  engine::GameObject* first = gos.front().get();
  engine::Transform* body = Keyed(first, "Body");

  engine::Vector3 flat = body->position() - bullet->transform()->position();
  flat.y = 0.0f;
  // Normalising a zero vector would give NaN. With Body straight above or below the bullet, flat
  // stays zero and the target is the object's own position. Otherwise an offset of (3, -1, 4)
  // becomes (0.6, 0, 0.8), and line_distance 5 puts the target (3, 0, 4) from the object.
  if (glm::dot(flat, flat) > 0.0f) flat = glm::normalize(flat);
  const engine::Vector3 target = first->transform()->position() + flat * line_distance;
  endPoint->set_position(body->position());

  const auto end = engine::Handle<engine::Transform>::From(endPoint);
  // The delay and the slide both use id 0, so RemoveTimer(0) ends the slide.
  mTimer.AddTimer(0.1f, 0, [this, end, target](int) {
    mTimer.AddTimer(0.0f, 0, [this, end, target](int) {
      if (!end) {
        mTimer.RemoveTimer(0);
        return;
      }
      // The remaining distance shrinks to nine tenths per step, which never reaches zero, hence
      // the threshold below: from 10 units away it takes 33 steps.
      const engine::Vector3 p = engine::math::Lerp(end->position(), target, 0.1f);
      end->set_position(p);
      const engine::Vector3 left = target - p;
      if (glm::dot(left, left) < 0.1f) mTimer.RemoveTimer(0);
    });
  });
}

void NewBehaviourScript::ElectricShockTarget(const std::vector<int>&) {
  if (!bullet) throw engine::ScriptError("ElectricShockTarget: no bullet");
  bullet->SetActive(true);
  std::vector<engine::VisualEffect*> effects = bullet->GetComponentsInChildren<engine::VisualEffect>();
  // All effects are hidden first, so that only those paired with an object below are shown.
  for (engine::VisualEffect* effect : effects) effect->gameObject()->SetActive(false);
  if (effects.empty()) return;

  for (std::size_t i = 0; i < gos.size(); ++i) {
    // An empty entry is skipped but still uses up its index, so object i always pairs with effect
    // i.
    if (!gos[i]) continue;
    // Thrown in the middle of the loop: with three objects and two effects, the first two shocks
    // are already running when the third entry fails.
    if (i >= effects.size()) {
      throw engine::ScriptError("ElectricShockTarget: object " + std::to_string(i) + " has no effect (" +
                                std::to_string(effects.size()) + " effects)");
    }
    const auto center =
        engine::Handle<engine::Transform>::From(Keyed(gos[i].get(), "Center"));
    const auto effect = engine::Handle<engine::VisualEffect>::From(effects[i]);
    effect->gameObject()->SetActive(true);
    effect->SetVector3("EndPoint", center->position());

    const int updateId = engine::Shader::PropertyToID("ElectricShock" + std::to_string(i) + "Update");
    const int endId = engine::Shader::PropertyToID("ElectricShock" + std::to_string(i));
    auto follow = [effect, center] {
      if (effect && center) effect->SetVector3("EndPoint", center->position());
    };
    mTimer.AddTimer(0.0f, updateId, [follow](int) { follow(); });
    // Follows one last time, then removes the follow timer and itself; otherwise both would go on
    // firing.
    mTimer.AddTimer(1.0f, endId, [this, follow, updateId, endId](int) {
      follow();
      mTimer.RemoveTimer(endId);
      mTimer.RemoveTimer(updateId);
      if (bullet) bullet->SetActive(false);
    });
  }
}

void NewBehaviourScript::ElectricShockOneTarget(const std::vector<int>&) {
  if (!bullet) throw engine::ScriptError("ElectricShockOneTarget: no bullet");
  bullet->SetActive(true);
  engine::Transform* vfx = SceneObjectHelper::FindFrist(bullet->transform(), "VFX");
  if (vfx == nullptr) return;
  if (vfx->childCount() == 0) throw engine::ScriptError("ElectricShockOneTarget: VFX of " + bullet->name() + " has no child");
  engine::GameObject* instance = engine::Instantiate(vfx->GetChild(0)->gameObject(), vfx);
  instance->SetActive(true);
  // Scheduled before the checks below, so the copy disappears even when one of them throws or
  // returns. It also outlives the 0.3 s follow timer.
  engine::Destroy(instance, 0.4f);
  engine::VisualEffect* effect = instance->GetComponent<engine::VisualEffect>();
  if (effect == nullptr) throw engine::ScriptError("ElectricShockOneTarget: " + instance->name() + " has no visual effect");
  if (gos.empty() || !gos.front()) return;

  const auto center = engine::Handle<engine::Transform>::From(Keyed(gos.front().get(), "Center"));
  const auto shock = engine::Handle<engine::VisualEffect>::From(effect);
  shock->SetVector3("EndPoint", center->position());
  // Ids of their own, so that overlapping shocks never replace each other's timers.
  static unsigned next = 0;
  const int followId = engine::Shader::PropertyToID("ElectricShockOne#" + std::to_string(++next));
  const int endId = engine::Shader::PropertyToID("ElectricShockOne#" + std::to_string(++next));
  mTimer.AddTimer(0.0f, followId, [shock, center](int) {
    if (shock && center) shock->SetVector3("EndPoint", center->position());
  });
  mTimer.AddTimer(0.3f, endId, [this, followId, endId](int) {
    mTimer.RemoveTimer(followId);
    mTimer.RemoveTimer(endId);
  });
}
