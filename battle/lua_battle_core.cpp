#include <memory>
#include <string>

#include "battle/ComponentRefrence.h"
#include "battle/TriggerEvent.h"
#include "battle/lua_FightManager.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/lua/class_builder.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/colliders.h"
#include "engine/physics/rigidbody.h"

namespace {

// A point or direction as the scripts get it: {x = , y = , z = }.
struct ScriptVector3 {
  float x = 0, y = 0, z = 0;
};
ScriptVector3 ToScript(const engine::Vector3& v) { return {v.x, v.y, v.z}; }

}  // namespace

template <>
struct engine::lua::RecordFields<ScriptVector3> {
  static constexpr auto fields = std::make_tuple(engine::lua::Field("x", &ScriptVector3::x),
                                                 engine::lua::Field("y", &ScriptVector3::y),
                                                 engine::lua::Field("z", &ScriptVector3::z));
};

void BindBattleCoreClasses(engine::lua::LuaState& state) {
  using engine::lua::ClassBuilder;
  using engine::Collider;
  using engine::ControllerColliderHit;

  // The physics objects the relay and the path references hand to the scripts.
  ClassBuilder<Collider>(state, "Collider")
      .Base<engine::Behaviour>()
      // c.isTrigger -> whether it is a trigger; c.isTrigger = true makes it one.
      .Property("isTrigger", [](const Collider& c) { return c.isTrigger(); }, [](Collider& c, bool t) { c.set_isTrigger(t); })
      .Commit();
  ClassBuilder<engine::Rigidbody>(state, "Rigidbody")
      .Base<engine::Component>()
      // body.isKinematic, body.useGravity (get, set) -> booleans; body.mass (get, set) -> kilograms.
      .Property("isKinematic", [](const engine::Rigidbody& b) { return b.isKinematic(); },
                [](engine::Rigidbody& b, bool k) { b.set_isKinematic(k); })
      .Property("useGravity", [](const engine::Rigidbody& b) { return b.useGravity(); },
                [](engine::Rigidbody& b, bool g) { b.set_useGravity(g); })
      .Property("mass", [](const engine::Rigidbody& b) { return b.mass(); }, [](engine::Rigidbody& b, float m) { b.set_mass(m); })
      .Commit();
  // A character controller's hit, as onHitAction gets it (a copy the script owns).
  ClassBuilder<ControllerColliderHit>(state, "ControllerColliderHit")
      // hit.collider, hit.gameObject: what was hit; hit.point, hit.normal, hit.moveDirection ->
      // {x, y, z}; hit.moveLength -> the length of the move.
      .Property("collider", [](const ControllerColliderHit& h) { return engine::Handle<Collider>::From(h.collider); })
      .Property("gameObject", [](const ControllerColliderHit& h) { return engine::Handle<engine::GameObject>::From(h.gameObject); })
      .Property("point", [](const ControllerColliderHit& h) { return ToScript(h.point); })
      .Property("normal", [](const ControllerColliderHit& h) { return ToScript(h.normal); })
      .Property("moveDirection", [](const ControllerColliderHit& h) { return ToScript(h.moveDirection); })
      .Property("moveLength", [](const ControllerColliderHit& h) { return h.moveLength; })
      .Commit();

  ClassBuilder<TriggerEvent>(state, "TriggerEvent")
      .Base<engine::Behaviour>()
      // relay.id (get, set) -> the owning entity's id, 0 until set.
      .Property("id", &TriggerEvent::id)
      // relay.TriggerStayInterval, relay.lastStayTime (get, set): kept for the scripts.
      .Property("TriggerStayInterval", &TriggerEvent::TriggerStayInterval)
      .Property("lastStayTime", &TriggerEvent::lastStayTime)
      // relay.onEnterAction = function(other) end: called with the other Collider when it starts
      // overlapping; onStayAction at every fixed step of the overlap; onExitAction when it ends.
      // nil removes the handler.
      .Property("onEnterAction", &TriggerEvent::onEnterAction)
      .Property("onStayAction", &TriggerEvent::onStayAction)
      .Property("onExitAction", &TriggerEvent::onExitAction)
      // relay.onHitAction = function(hit) end: a character controller on this object hit a
      // collider not tagged "Ground" (hit: ControllerColliderHit).
      .Property("onHitAction", &TriggerEvent::onHitAction)
      .Commit();

  ClassBuilder<ComponentRefrence>(state, "ComponentRefrence")
      // ComponentRefrence.New() -> a reference with an empty Path.
      .Constructor<>()
      // ref.Path (get, set) -> node names from the top ancestor joined by "/".
      .Property("Path", &ComponentRefrence::Path)
      // ref:GetRigidbody(root) -> the Rigidbody of the node Path names below root (added when
      // missing), or nil when the path names no node.
      .Method("GetRigidbody", [](const ComponentRefrence& r, engine::Transform* root) { return r.GetRigidbody(root); })
      // ComponentRefrence.Object2Path(t) -> "Top/.../Node".
      .Static("Object2Path", [](const engine::Transform* t) { return ComponentRefrence::Object2Path(t); })
      // ComponentRefrence.FindFrist(root, "Hand") -> the first Transform of that name, pre-order, or nil.
      .Static("FindFrist", [](engine::Transform* root, const std::string& name) { return ComponentRefrence::FindFrist(root, name); })
      // ComponentRefrence.FindChilder(root, "Top/Body/Hand") / Path2Object(root, path) -> the
      // Transform at that path (first segment found anywhere below root, else root), or nil.
      .Static("FindChilder", [](engine::Transform* root, const std::string& path) { return ComponentRefrence::FindChilder(root, path); })
      .Static("Path2Object", [](engine::Transform* root, const std::string& path) { return ComponentRefrence::Path2Object(root, path); })
      .Commit();
}
