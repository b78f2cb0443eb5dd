#include "engine/core/lua_core.h"

#include <string>

#include "engine/core/behaviour.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/lua/class_builder.h"

namespace engine::lua {

void BindCore(LuaState& state) {
  ClassBuilder<Object>(state, "Object")
      .Property("name", [](const Object& o) { return o.name(); }, [](Object& o, std::string n) { o.set_name(std::move(n)); })
      .Method("GetInstanceID", [](const Object& o) { return static_cast<double>(o.GetInstanceID()); })
      .Commit();

  ClassBuilder<GameObject>(state, "GameObject")
      .Base<Object>()
      .Static("Find", [](std::string name) { return GameObject::Find(name); })
      .Property("tag", [](const GameObject& g) { return g.tag(); }, [](GameObject& g, std::string t) { g.set_tag(std::move(t)); })
      .Property("layer", [](const GameObject& g) { return g.layer(); }, [](GameObject& g, int l) { g.set_layer(l); })
      .Property("activeSelf", [](const GameObject& g) { return g.activeSelf(); })
      .Property("activeInHierarchy", [](const GameObject& g) { return g.activeInHierarchy(); })
      .Property("transform", [](const GameObject& g) { return g.transform(); })
      .Method("SetActive", [](GameObject& g, bool active) { g.SetActive(active); })
      .Method("GetComponent", [](const GameObject& g, std::string type) { return g.GetComponent(type); })
      .Commit();

  ClassBuilder<Component>(state, "Component")
      .Base<Object>()
      .Property("gameObject", [](const Component& c) { return c.gameObject(); })
      .Property("transform", [](const Component& c) { return c.transform(); })
      .Commit();

  ClassBuilder<Behaviour>(state, "Behaviour")
      .Base<Component>()
      .Property("enabled", [](const Behaviour& b) { return b.enabled(); }, [](Behaviour& b, bool e) { b.set_enabled(e); })
      .Commit();

  ClassBuilder<Transform>(state, "Transform")
      .Base<Component>()
      .Property("parent", [](const Transform& t) { return t.parent(); })
      .Property("childCount", [](const Transform& t) { return t.childCount(); })
      .Method("GetChild", [](const Transform& t, int index) { return t.GetChild(index); })
      .Method("Find", [](const Transform& t, std::string path) { return t.Find(path); })
      .Commit();
}

}  // namespace engine::lua
