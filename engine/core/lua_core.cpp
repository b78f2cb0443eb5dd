#include "engine/core/lua_core.h"

#include <string>

#include "engine/core/behaviour.h"
#include "engine/core/game_object.h"
#include "engine/core/input.h"
#include "engine/core/transform.h"
#include "engine/lua/class_builder.h"

namespace engine::lua {

namespace {
// A touch as the scripts see it.
struct TouchRecord {
  int fingerId = -1;
  float x = 0.0f;
  float y = 0.0f;
  float deltaX = 0.0f;
  float deltaY = 0.0f;
  int phase = 0;  // 0 Began, 1 Moved, 2 Stationary, 3 Ended, 4 Canceled
};
// Only the scripts read input through this class.
class InputFace {};
}  // namespace

template <>
struct RecordFields<TouchRecord> {
  static constexpr auto fields = std::make_tuple(Field("fingerId", &TouchRecord::fingerId), Field("x", &TouchRecord::x),
                                                 Field("y", &TouchRecord::y), Field("deltaX", &TouchRecord::deltaX),
                                                 Field("deltaY", &TouchRecord::deltaY), Field("phase", &TouchRecord::phase));
};

void BindCore(LuaState& state) {
  // Every engine object. A destroyed one reads as null in IsNull and raises a clear script error
  // on use.
  ClassBuilder<Object>(state, "Object")
      // obj.name -> text; obj.name = "Boss" renames it.
      .Property("name", [](const Object& o) { return o.name(); }, [](Object& o, std::string n) { o.set_name(std::move(n)); })
      // obj:GetInstanceID() -> number, unique among the live objects of the process.
      .Method("GetInstanceID", [](const Object& o) { return static_cast<double>(o.GetInstanceID()); })
      .Commit();

  ClassBuilder<GameObject>(state, "GameObject")
      .Base<Object>()
      // GameObject.Find("GameLoader") -> the first active scene object of that name, or nil.
      .Static("Find", [](std::string name) { return GameObject::Find(name); })
      // go.tag / go.tag = "Player": the tag text. go.layer / go.layer = 8: the layer number.
      .Property("tag", [](const GameObject& g) { return g.tag(); }, [](GameObject& g, std::string t) { g.set_tag(std::move(t)); })
      .Property("layer", [](const GameObject& g) { return g.layer(); }, [](GameObject& g, int l) { g.set_layer(l); })
      // go.activeSelf: its own flag; go.activeInHierarchy: active with all its parents.
      .Property("activeSelf", [](const GameObject& g) { return g.activeSelf(); })
      .Property("activeInHierarchy", [](const GameObject& g) { return g.activeInHierarchy(); })
      // go.transform -> its Transform.
      .Property("transform", [](const GameObject& g) { return g.transform(); })
      // go:SetActive(false) deactivates it (OnDisable of its behaviours at once).
      .Method("SetActive", [](GameObject& g, bool active) { g.SetActive(active); })
      // go:GetComponent("GameInit") -> the first component of that registered type name, or nil.
      .Method("GetComponent", [](const GameObject& g, std::string type) { return g.GetComponent(type); })
      .Commit();

  ClassBuilder<Component>(state, "Component")
      .Base<Object>()
      // comp.gameObject, comp.transform: the scene object it is on, and that object's Transform.
      .Property("gameObject", [](const Component& c) { return c.gameObject(); })
      .Property("transform", [](const Component& c) { return c.transform(); })
      .Commit();

  ClassBuilder<Behaviour>(state, "Behaviour")
      .Base<Component>()
      // b.enabled / b.enabled = false: whether it gets per-frame messages.
      .Property("enabled", [](const Behaviour& b) { return b.enabled(); }, [](Behaviour& b, bool e) { b.set_enabled(e); })
      .Commit();

  ClassBuilder<Transform>(state, "Transform")
      .Base<Component>()
      // t.parent -> the parent Transform, or nil for a root. t.childCount -> number of children.
      .Property("parent", [](const Transform& t) { return t.parent(); })
      .Property("childCount", [](const Transform& t) { return t.childCount(); })
      // t:GetChild(0) -> the first child's Transform; out of range: nil and an error line.
      .Method("GetChild", [](const Transform& t, int index) { return t.GetChild(index); })
      // t:Find("Body/Head") -> the descendant at that path of child names, or nil.
      .Method("Find", [](const Transform& t, std::string path) { return t.Find(path); })
      .Commit();

  // Input as the frame sees it (screen pixels, origin bottom left).
  ClassBuilder<InputFace>(state, "Input")
      // Input.touchCount() -> fingers down (an ended one counts in the frame it ends).
      .Static("touchCount", [] { return Input::touchCount(); })
      // Input.GetTouch(0) -> {fingerId, x, y, deltaX, deltaY, phase}; phase 0 Began, 1 Moved,
      // 2 Stationary, 3 Ended, 4 Canceled. Out of range: an error line and fingerId -1.
      .Static("GetTouch", [](int index) {
        const Touch t = Input::GetTouch(index);
        return TouchRecord{t.fingerId, t.position.x, t.position.y, t.deltaPosition.x, t.deltaPosition.y,
                           static_cast<int>(t.phase)};
      })
      // Input.GetMouseButton(0) / GetMouseButtonDown(0) / GetMouseButtonUp(0) -> bool.
      .Static("GetMouseButton", [](int b) { return Input::GetMouseButton(b); })
      .Static("GetMouseButtonDown", [](int b) { return Input::GetMouseButtonDown(b); })
      .Static("GetMouseButtonUp", [](int b) { return Input::GetMouseButtonUp(b); })
      // Input.mouseX(), Input.mouseY() -> the pointer's position.
      .Static("mouseX", [] { return Input::mousePosition().x; })
      .Static("mouseY", [] { return Input::mousePosition().y; })
      .Commit();
}

}  // namespace engine::lua
