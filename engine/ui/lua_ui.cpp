#include "engine/ui/lua_ui.h"

#include <memory>
#include <string>

#include "engine/lua/class_builder.h"
#include "engine/ui/toolkit.h"

namespace engine::lua {

namespace {
using ui::GComponent;
using ui::GObject;

std::shared_ptr<GObject> ChildByName(GObject& o, const std::string& name) {
  auto* c = dynamic_cast<GComponent*>(&o);
  return c != nullptr ? c->GetChild(name) : nullptr;
}
}  // namespace

void BindUI(LuaState& state) {
  // A toolkit object (component, list, loader, ...). Children are reached by name or '.'-path.
  ClassBuilder<GObject>(state, "GObject")
      // obj.name -> text (read-only).
      .Property("name", [](const GObject& o) { return o.name(); })
      // obj.typeName -> "GObject", "GComponent", "GList", "GLoader", "GLoader3D" or "GRoot".
      .Property("typeName", [](const GObject& o) { return std::string(o.typeName()); })
      // obj.visible -> bool (read and write): hides or shows it and its display object.
      .Property("visible", [](const GObject& o) { return o.visible(); }, [](GObject& o, bool v) { o.set_visible(v); })
      // obj.displayObject -> the GameObject that shows it (nil once destroyed).
      .Property("displayObject", [](const GObject& o) { return o.displayObject(); })
      // obj.x, obj.y, obj.width, obj.height -> numbers (read-only), in the parent's units.
      .Property("x", [](const GObject& o) { return o.x(); })
      .Property("y", [](const GObject& o) { return o.y(); })
      .Property("width", [](const GObject& o) { return o.width(); })
      .Property("height", [](const GObject& o) { return o.height(); })
      // obj.numChildren -> integer; 0 for objects that are not components.
      .Property("numChildren", [](const GObject& o) {
        auto* c = dynamic_cast<const GComponent*>(&o);
        return c != nullptr ? c->numChildren() : 0;
      })
      // obj:GetChild(name) -> the first child of that name, or nil.
      .Method("GetChild", &ChildByName)
      // obj:GetChildAt(index) -> the child at index from 0, or nil.
      .Method("GetChildAt", [](GObject& o, int index) {
        auto* c = dynamic_cast<GComponent*>(&o);
        return c != nullptr ? c->GetChildAt(index) : nullptr;
      })
      // obj:GetChildByPath("hall.content_list.title") -> the object down that path, or nil.
      .Method("GetChildByPath", [](GObject& o, const std::string& path) {
        auto* c = dynamic_cast<GComponent*>(&o);
        return c != nullptr ? c->GetChildByPath(path) : nullptr;
      })
      // loader.url -> text (read and write) for image and 3D loaders; "" for other objects.
      .Property(
          "url",
          [](const GObject& o) {
            if (auto* l = dynamic_cast<const ui::GLoader*>(&o)) return l->url();
            if (auto* l = dynamic_cast<const ui::GLoader3D*>(&o)) return l->url();
            return std::string();
          },
          [](GObject& o, const std::string& url) {
            if (auto* l = dynamic_cast<ui::GLoader*>(&o)) l->set_url(url);
            else if (auto* l3 = dynamic_cast<ui::GLoader3D*>(&o)) l3->set_url(url);
          })
      // loader.loadFailed -> bool: an image loader whose last load failed.
      .Property("loadFailed", [](const GObject& o) {
        auto* l = dynamic_cast<const ui::GLoader*>(&o);
        return l != nullptr && l->status() == ui::GLoader::Status::Failed;
      })
      // list.scrollX -> number (read and write): the list's horizontal scroll position.
      .Property(
          "scrollX",
          [](const GObject& o) {
            auto* l = dynamic_cast<const ui::GList*>(&o);
            return l != nullptr ? l->scrollX : 0.0f;
          },
          [](GObject& o, float v) {
            if (auto* l = dynamic_cast<ui::GList*>(&o)) l->scrollX = v;
          })
      .Commit();
  ClassBuilder<GComponent>(state, "GComponent").Base<GObject>().Commit();

  // The toolkit's root and packages.
  ClassBuilder<ui::UIPackage>(state, "UIPackage").LivesForever()
      // UIPackage.CreateObject(package, component) -> a new object tree, or nil (error line).
      .Static("CreateObject", [](const std::string& package, const std::string& component) {
        return std::static_pointer_cast<GObject>(ui::UIPackage::CreateObject(package, component));
      })
      // UIPackage.AddToRoot(obj): shows the object under the toolkit's root (its display object follows).
      .Static("AddToRoot", [](const std::shared_ptr<GObject>& o) {
        if (o) ui::GRoot::inst()->AddChild(o);
      })
      // UIPackage.RemoveFromRoot(obj): takes it off the root and destroys its display objects.
      .Static("RemoveFromRoot", [](const std::shared_ptr<GObject>& o) {
        if (o) o->Dispose();
      })
      .Commit();

  // A toolkit texture over a region of an atlas texture (origin top left).
  ClassBuilder<ui::UITexture>(state, "NTexture")
      // tex.width, tex.height -> numbers: the region's size in pixels.
      .Property("width", [](const ui::UITexture& t) { return t.width(); })
      .Property("height", [](const ui::UITexture& t) { return t.height(); })
      // tex.textureName -> text: the name of the atlas texture it shows.
      .Property("textureName", [](const ui::UITexture& t) { return t.root() ? t.root()->name() : std::string(); })
      .Commit();
}

}  // namespace engine::lua
