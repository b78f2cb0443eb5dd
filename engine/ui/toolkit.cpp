/*
 * Keeps a tree of UI objects in step with the scene objects that mirror it, builds such trees from
 * package descriptions, and paints and hit-tests them. One state object holds the root, stage,
 * packages, panels and timers. A package is first filed under its name; CreateObject then finds
 * it, and Build turns its node descriptions into objects. The result is shown by adding it under
 * GRoot or by a UIPanel that hangs it below its scene object. Parents own their children through
 * shared pointers, while children point back with raw ones.
 */
#include "engine/ui/toolkit.h"

#include <algorithm>

#include "engine/assets/asset_bundle.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/read_file.h"
#include "engine/core/safe_name.h"
#include "engine/core/scene.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/renderer.h"

namespace engine::ui {

namespace {

constexpr int kUILayer = 5;

// Only the root, packages, creators and timers are owned here. Stage, camera and panels belong to
// the scene, so they are held by handles that must be checked before use.
struct ToolkitState {
  std::shared_ptr<GRoot> root;
  Handle<GameObject> stage;
  Handle<Camera> stageCamera;
  UIObjectFactory::LoaderCreator loaderCreator;
  UIObjectFactory::Loader3DCreator loader3DCreator;
  std::vector<std::unique_ptr<UIPackage>> packages;
  struct Timer {
    std::uint64_t id;
    float left;
    std::function<void()> callback;
  };
  std::vector<Timer> timers;
  std::vector<Handle<UIPanel>> panels;
  std::uint64_t nextTimer = 0;
};

ToolkitState& S() {
  static ToolkitState s;
  return s;
}

GameObject* NewDisplay(const std::string& name) {
  GameObject* go = GameObject::Create(name.empty() ? std::string("GObject") : name);
  go->set_layer(kUILayer);
  return go;
}

}  // namespace

// --- GObject -----------------------------------------------------------------------------------

GObject::GObject(std::string name) : name_(std::move(name)) { display_ = Handle<GameObject>::From(NewDisplay(name_)); }

void GObject::set_name(std::string name) {
  name_ = std::move(name);
  if (GameObject* d = display_.get()) d->set_name(name_.empty() ? std::string("GObject") : name_);
}

// Sets this object's own flag only. Children keep theirs, and drawing and hit tests skip them
// because both stop at a hidden parent.
void GObject::set_visible(bool visible) {
  visible_ = visible;
  if (GameObject* d = display_.get()) d->SetActive(visible);
}

void GObject::SetXY(float x, float y) {
  x_ = x;
  y_ = y;
  SyncDisplay();
}

// Negative sizes become 0. The size is not mirrored to the display object, which carries only
// position and scale.
void GObject::SetSize(float width, float height) {
  width_ = std::max(0.0f, width);
  height_ = std::max(0.0f, height);
}

void GObject::SetScale(float sx, float sy) {
  scaleX_ = sx;
  scaleY_ = sy;
  SyncDisplay();
}

void GObject::SyncDisplay() {
  if (GameObject* d = display_.get()) {
    // UI y grows downward and scene y upward, hence the sign: an object at (10, 20) sits at (10,
    // -20, 0).
    d->transform()->set_localPosition(Vector3(x_, -y_, 0.0f));
    d->transform()->set_localScale(Vector3(scaleX_, scaleY_, 1.0f));
  }
}

Vector2 GObject::LocalToGlobal(Vector2 p) const {
  // Each step applies one object's scale, then its position, going up to the topmost parent. Point
  // (5, 5) in an object at (10, 20) with scale 2 becomes (20, 30); a root at the origin with scale
  // 1.5 makes that (30, 45). For a detached tree the result is in the space around its topmost
  // object.
  for (const GObject* o = this; o != nullptr; o = o->parent_) p = Vector2(p.x * o->scaleX_ + o->x_, p.y * o->scaleY_ + o->y_);
  return p;
}

// Undoes LocalToGlobal in reverse order, outermost parent first: (30, 45) becomes (20, 30) in the
// root, then (5, 5) in the object of that example.
Vector2 GObject::GlobalToLocal(Vector2 p) const {
  // From the root down; the depth is bounded by the package limits.
  if (parent_ != nullptr) p = parent_->GlobalToLocal(p);
  // A zero scale cannot be inverted, so it counts as 1 to avoid dividing by zero. Converting there
  // and back does not return the same point in that case.
  const float sx = scaleX_ != 0.0f ? scaleX_ : 1.0f;
  const float sy = scaleY_ != 0.0f ? scaleY_ : 1.0f;
  return Vector2((p.x - x_) / sx, (p.y - y_) / sy);
}

// Goes through global space, so r need not be an ancestor of this object; both only have to belong
// to the same tree.
Vector2 GObject::LocalToRoot(Vector2 p, const GObject* r) const {
  if (r == nullptr) r = GRoot::inst();
  return r->GlobalToLocal(LocalToGlobal(p));
}

Vector2 GObject::RootToLocal(Vector2 p, const GObject* r) const {
  if (r == nullptr) r = GRoot::inst();
  return GlobalToLocal(r->LocalToGlobal(p));
}

void GObject::Dispose() {
  // The parent may hold the last reference, so RemoveChild could destroy this object while Dispose
  // is still running. The local reference keeps it alive to the end.
  auto keep = weak_from_this().lock();
  if (parent_ != nullptr) parent_->RemoveChild(this);
  if (GameObject* d = display_.get()) DestroyImmediate(d);
  display_.reset();
}

// --- GComponent --------------------------------------------------------------------------------

std::shared_ptr<GObject> GComponent::GetChildAt(int index) const {
  if (index < 0 || index >= numChildren()) return nullptr;
  return children_[static_cast<std::size_t>(index)];
}

std::shared_ptr<GObject> GComponent::GetChild(std::string_view name) const {
  for (const auto& c : children_)
    if (c->name() == name) return c;
  return nullptr;
}

std::shared_ptr<GObject> GComponent::GetChildByPath(std::string_view path) const {
  const GComponent* at = this;
  std::shared_ptr<GObject> found;
  while (true) {
    const std::size_t dot = path.find('.');
    // Without a dot left, substr takes the whole rest. "hall.list.title" looks up "hall", then
    // "list" in it, then "title" in that, and returns the last one.
    found = at->GetChild(path.substr(0, dot));
    if (!found || dot == std::string_view::npos) return found;
    at = dynamic_cast<const GComponent*>(found.get());
    if (at == nullptr) return nullptr;
    path.remove_prefix(dot + 1);
  }
}

void GComponent::AddChild(const std::shared_ptr<GObject>& child) {
  if (!child || child.get() == this) return;
  // Adding an ancestor would close a loop in the parent chain, and the walks up or down the tree
  // would never end.
  for (const GComponent* a = this; a != nullptr; a = a->parent_)
    if (a == child.get()) {
      Debug::LogError("GComponent.AddChild: " + child->name() + " is an ancestor of " + name_);
      return;
    }
  auto keep = child;
  // This also applies when the former parent is this component, so adding a child again moves it
  // to the end: A, B, C becomes B, C, A, and A is then drawn on top.
  if (child->parent_ != nullptr) child->parent_->RemoveChild(child.get());
  children_.push_back(child);
  child->parent_ = this;
  if (GameObject* d = child->displayObject())
    if (GameObject* mine = displayObject()) d->transform()->SetParent(mine->transform(), false);
  child->SyncDisplay();
  // Called last, so an override finds the parent, the child list and the display object already in
  // place.
  child->OnAttached();
}

void GComponent::RemoveChild(GObject* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == child; });
  if (it == children_.end()) return;
  // The list may hold the last reference, and the child is still needed below to clear its parent
  // and unhook its display object. That scene object is detached here, not destroyed; Dispose does
  // that.
  auto keep = *it;
  children_.erase(it);
  keep->parent_ = nullptr;
  if (GameObject* d = keep->displayObject()) d->transform()->SetParent(nullptr, false);
}

void GComponent::Dispose() {
  auto keep = weak_from_this().lock();
  // Children are not disposed one by one, so their own Dispose overrides do not run. A child still
  // held elsewhere lives on without parent or display object.
  for (auto& c : std::vector<std::shared_ptr<GObject>>(children_)) {
    c->parent_ = nullptr;
    c->display_.reset();  // destroyed with this display object below
  }
  children_.clear();
  GObject::Dispose();
}

// --- loaders -----------------------------------------------------------------------------------

void GLoader::set_url(std::string url) {
  // An address that loaded or failed is not tried again when set a second time. To force a reload,
  // set an empty address first, which returns the status to Empty. While an extension has not
  // answered yet, the status is still Empty and the same address starts another load.
  if (url == url_ && status_ != Status::Empty) return;
  url_ = std::move(url);
  // The old texture goes before the new load starts, so nothing is painted while an extension is
  // still loading.
  texture_.reset();
  status_ = Status::Empty;
  if (url_.empty()) return;
  if (url_.rfind("ui://", 0) == 0) LoadFromPackage();
  else LoadExternal();
}

void GLoader::LoadFromPackage() {
  const std::string_view rest = std::string_view(url_).substr(5);
  const std::size_t slash = rest.find('/');
  const UIPackage* pkg = slash == std::string_view::npos ? nullptr : UIPackage::GetByName(rest.substr(0, slash));
  std::shared_ptr<Sprite> sprite = pkg != nullptr ? pkg->FindSprite(rest.substr(slash + 1)) : nullptr;
  if (!sprite) {
    OnExternalLoadFailed();
    return;
  }
  // The sprite's rectangle counts y from the bottom, UITexture from the top. In a texture 256
  // high, a sprite at y 200 with height 40 starts at 256 - 200 - 40 = 16.
  const Rect r = sprite->textureRect();
  OnExternalLoadSuccess(std::make_shared<UITexture>(
      sprite->texture(), Rect{r.x, static_cast<float>(sprite->texture()->height()) - r.y - r.height, r.width, r.height}));
}

// The texture is taken for whatever address is current, so an extension that answers late has to
// compare addresses first. A null texture counts as a failure.
void GLoader::OnExternalLoadSuccess(std::shared_ptr<UITexture> texture) {
  if (!texture) {
    OnExternalLoadFailed();
    return;
  }
  texture_ = std::move(texture);
  status_ = Status::Loaded;
}

void GLoader::OnExternalLoadFailed() {
  texture_.reset();
  status_ = Status::Failed;
}

void GoWrapper::SetWrapTarget(GameObject* target, bool cloneMaterial) {
  target_ = Handle<GameObject>::From(target);
  cloned_ = false;
  if (target == nullptr) return;
  if (GameObject* d = display_.get()) target->transform()->SetParent(d->transform(), false);
  if (cloneMaterial) {
    // The returned list is not needed; the call is made for its effect of giving each renderer its
    // own material copies.
    for (Renderer* r : target->GetComponentsInChildren<Renderer>(true)) r->materials();
    cloned_ = true;
  }
}

void GLoader3D::OnAttached() {}

void GLoader3D::set_url(std::string url) {
  // Made on the first call, even for an empty address, so wrapper() is set by the time an
  // extension's LoadExternal runs.
  if (!wrapper_) {
    GameObject* w = GameObject::Create("GoWrapper");
    w->set_layer(kUILayer);
    if (GameObject* d = displayObject()) w->transform()->SetParent(d->transform(), false);
    wrapper_ = std::make_unique<GoWrapper>(w);
  }
  if (url == url_) return;
  url_ = std::move(url);
  if (url_.empty() || url_.rfind("ui://", 0) == 0) return;
  LoadExternal();
}

// --- root, stage, factory ----------------------------------------------------------------------

GRoot* GRoot::inst() {
  ToolkitState& s = S();
  // A root whose display object was destroyed is replaced by a new one with scale 1 and the
  // current screen size. Callers should therefore not store the pointer, and a content scale has
  // to be set again.
  if (!s.root || s.root->displayObject() == nullptr) {
    if (s.root) s.root->children_.clear();
    s.root = std::make_shared<GRoot>("GRoot");
    if (GameObject* d = s.root->displayObject()) d->transform()->SetParent(Stage::gameObject()->transform(), false);
    s.root->SetSize(static_cast<float>(Screen::width()), static_cast<float>(Screen::height()));
  }
  return s.root.get();
}

void GRoot::SetContentScaleFactor(int designWidth, int designHeight) {
  if (designWidth <= 0 || designHeight <= 0) {
    Debug::LogError("GRoot.SetContentScaleFactor: the design size must be positive");
    return;
  }
  // The smaller ratio makes the whole design fit. A 2400x1080 screen with a 1280x720 design gives
  // min(1.875, 1.5) = 1.5 and a root of 1600x720 units, so the spare width becomes extra root
  // space. The screen is read only here; a later size change needs another call.
  const float s = std::min(static_cast<float>(Screen::width()) / static_cast<float>(designWidth),
                           static_cast<float>(Screen::height()) / static_cast<float>(designHeight));
  SetScale(s, s);
  SetSize(static_cast<float>(Screen::width()) / s, static_cast<float>(Screen::height()) / s);
}

// Forgets the root, stage and panels without destroying any scene object. The next use of inst()
// or Stage::gameObject() makes new ones.
void GRoot::ResetForEngine() {
  ToolkitState& s = S();
  if (s.root) s.root->children_.clear();
  s.root.reset();
  s.stage.reset();
  s.stageCamera.reset();
  s.panels.clear();
}

GameObject* Stage::gameObject() {
  ToolkitState& s = S();
  if (!s.stage) {
    GameObject* st = GameObject::Create("Stage");
    st->set_layer(kUILayer);
    DontDestroyOnLoad(st);
    GameObject* cam = GameObject::Create("Stage Camera");
    cam->set_layer(kUILayer);
    cam->transform()->SetParent(st->transform(), false);
    Camera* c = cam->AddComponent<Camera>();
    c->orthographic = true;
    s.stage = Handle<GameObject>::From(st);
    s.stageCamera = Handle<Camera>::From(c);
  }
  return s.stage.get();
}

Camera* Stage::camera() {
  // Called for its effect: it creates the stage and camera if they do not exist yet.
  gameObject();
  return S().stageCamera.get();
}

namespace {

// Children are asked before their parent and the last child first, the reverse of the drawing
// order, so the topmost object wins. A parent's bounds are not checked first, so children lying
// outside it can still be hit.
std::shared_ptr<GObject> Hit(const std::shared_ptr<GObject>& o, Vector2 screen) {
  if (!o->visible()) return nullptr;
  if (auto* c = dynamic_cast<GComponent*>(o.get())) {
    const auto& kids = c->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      if (auto h = Hit(*it, screen)) return h;
  }
  // An untouchable object is skipped only after its children had their turn, unlike an invisible
  // one, which hides its whole subtree.
  if (!o->touchable) return nullptr;
  const Vector2 p = o->GlobalToLocal(screen);
  // The right and bottom edges are excluded: at width 100, x = 100 misses. Neighbours sharing an
  // edge never both match, and an object of zero size is never hit.
  return (p.x >= 0 && p.y >= 0 && p.x < o->width() && p.y < o->height()) ? o : nullptr;
}

}  // namespace

namespace {

// Paints a parent before its children and siblings in list order, so later ones cover earlier
// ones. Only loaded image loaders put pixels on the canvas; other objects just pass the walk on.
void DrawObject(const GObject& o) {
  if (!o.visible()) return;
  if (const auto* l = dynamic_cast<const GLoader*>(&o); l != nullptr && l->status() == GLoader::Status::Loaded) {
    const UITexture* t = l->texture().get();
    const Texture2D* pixels = t != nullptr && t->root() ? t->root()->Pixels() : nullptr;
    if (pixels != nullptr) {
      // A loader without a size of its own shows the texture at its size.
      const float w = o.width() > 0.0f ? o.width() : t->width();
      const float h = o.height() > 0.0f ? o.height() : t->height();
      // Converting both corners applies the scale of every ancestor. A 64x32 texture in an unsized
      // loader at (10, 10) under a root of scale 2 runs from (20, 20) to (148, 84), so it is drawn
      // 128x64.
      const Vector2 a = o.LocalToGlobal(Vector2(0.0f, 0.0f));
      const Vector2 b = o.LocalToGlobal(Vector2(w, h));
      const Rect& r = t->region();
      Canvas::DrawTexture(ScreenRect{a.x, a.y, b.x - a.x, b.y - a.y}, *pixels, ScreenRect{r.x, r.y, r.width, r.height});
    }
  }
  if (const auto* c = dynamic_cast<const GComponent*>(&o))
    for (const auto& child : c->children()) DrawObject(*child);
}

}  // namespace

void Stage::Draw() {
  ToolkitState& s = S();
  // Reads the state directly instead of calling inst(), so drawing never creates a root.
  if (s.root)
    for (const auto& child : s.root->children()) DrawObject(*child);
  // Destroyed panels are dropped here, which is why the loop below can use each handle without a
  // null check.
  std::erase_if(s.panels, [](const Handle<UIPanel>& h) { return h.get() == nullptr; });
  for (const auto& h : s.panels) {
    UIPanel* panel = h.get();
    // Content that was added to another component has a parent and is painted with that tree;
    // without this test it could be drawn twice.
    if (panel->gameObject() != nullptr && panel->gameObject()->activeInHierarchy() && panel->ui() &&
        panel->ui()->parent() == nullptr)
      DrawObject(*panel->ui());
  }
}

std::shared_ptr<GObject> Stage::HitTest(Vector2 screenPoint) {
  const auto& kids = GRoot::inst()->children();
  for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    if (auto h = Hit(*it, screenPoint)) return h;
  return nullptr;
}

void UIObjectFactory::SetLoaderExtension(LoaderCreator creator) { S().loaderCreator = std::move(creator); }
void UIObjectFactory::SetLoader3DExtension(Loader3DCreator creator) { S().loader3DCreator = std::move(creator); }

// A creator that returns null falls back to the toolkit's own loader, so callers get an object
// either way. A new creator affects only loaders made after it was set.
std::shared_ptr<GLoader> UIObjectFactory::NewLoader() {
  if (S().loaderCreator)
    if (auto l = S().loaderCreator()) return l;
  return std::make_shared<GLoader>();
}

std::shared_ptr<GLoader3D> UIObjectFactory::NewLoader3D() {
  if (S().loader3DCreator)
    if (auto l = S().loader3DCreator()) return l;
  return std::make_shared<GLoader3D>();
}

void UIObjectFactory::ResetForEngine() {
  S().loaderCreator = nullptr;
  S().loader3DCreator = nullptr;
}

// --- packages ----------------------------------------------------------------------------------

UIPackage::UIPackage(PackageDesc desc, Source source, std::string origin, std::shared_ptr<AssetBundle> resBundle)
    : desc_(std::move(desc)), source_(source), origin_(std::move(origin)), resBundle_(std::move(resBundle)) {}

namespace {

// Path "main" reads "main_fui.json" below the folder. The name is checked before it is joined to
// the folder, and `file` is filled only once it passes; callers use it as the package's origin.
std::optional<PackageDesc> ReadDescriptionFile(const std::string& folder, const std::string& path, std::string& file) {
  const NormalName n = NormalizeRelativeName(path);
  if (!n) {
    Debug::LogError("UIPackage: refused package path \"" + path + "\": " + DescribeNameFault(n.fault));
    return std::nullopt;
  }
  file = JoinPath(folder, n.name + "_fui.json");
  std::optional<std::string> text = ReadWholeFileText(file);
  if (!text) {
    Debug::LogError("UIPackage: no package description " + file);
    return std::nullopt;
  }
  std::string why;
  auto desc = ParsePackageDescription(*text, file, &why);
  if (!desc) Debug::LogError(why);
  return desc;
}

}  // namespace

// The first package of a name wins: the new one is destroyed here and the caller gets the existing
// one. Packages sit behind unique pointers, so returned pointers survive growth of the list and
// end only when the package is removed.
UIPackage* UIPackage::File(std::unique_ptr<UIPackage> package) {
  if (UIPackage* existing = GetByName(package->name())) return existing;
  S().packages.push_back(std::move(package));
  return S().packages.back().get();
}

UIPackage* UIPackage::AddPackage(const std::string& path) {
  std::string file;
  auto desc = ReadDescriptionFile(UIConfig::assetsFolder(), path, file);
  return desc ? File(std::make_unique<UIPackage>(std::move(*desc), Source::Folder, file, nullptr)) : nullptr;
}

UIPackage* UIPackage::AddPackageFromResources(const std::string& path) {
  // Once a loader is set, the folder is not consulted, not even when the loader finds nothing.
  if (UIConfig::resourceLoader) {
    const NormalName n = NormalizeRelativeName(path);
    if (!n) {
      Debug::LogError("UIPackage: refused package path \"" + path + "\": " + DescribeNameFault(n.fault));
      return nullptr;
    }
    const std::string key = n.name + "_fui";
    std::shared_ptr<PackageAsset> asset;
    try {
      // The cast gives null both for a missing asset and for one of another type, so both end in
      // the same error below.
      asset = std::dynamic_pointer_cast<PackageAsset>(UIConfig::resourceLoader(key));
    } catch (const std::exception& e) {
      Debug::LogError(std::string("UIPackage: ") + e.what());
      return nullptr;
    }
    if (!asset) {
      Debug::LogError("UIPackage: no package description " + key + " among the built-in resources");
      return nullptr;
    }
    return File(std::make_unique<UIPackage>(asset->desc(), Source::Resources, UIConfig::resourceOrigin + ":" + key, nullptr));
  }
  std::string file;
  auto desc = ReadDescriptionFile(UIConfig::resourcesFolder(), path, file);
  return desc ? File(std::make_unique<UIPackage>(std::move(*desc), Source::Resources, file, nullptr)) : nullptr;
}

UIPackage* UIPackage::AddPackage(AssetBundle* descBundle, AssetBundle* resBundle) {
  if (descBundle == nullptr || descBundle->isUnloaded()) {
    Debug::LogError("UIPackage: no description bundle");
    return nullptr;
  }
  std::shared_ptr<PackageAsset> asset;
  try {
    // Only the first record of this type is tried; a bundle with several descriptions yields just
    // that one.
    for (const AssetRecord& r : descBundle->records())
      if (r.type == "UIPackage") {
        asset = std::dynamic_pointer_cast<PackageAsset>(descBundle->LoadAsset(r.name, r.type));
        break;
      }
  } catch (const std::exception& e) {
    Debug::LogError(std::string("UIPackage: ") + e.what());
    return nullptr;
  }
  if (!asset) {
    Debug::LogError("UIPackage: bundle " + descBundle->path() + " holds no UI package description");
    return nullptr;
  }
  std::shared_ptr<AssetBundle> res;
  // The package shares ownership of the resource bundle because FindSprite reads from it later.
  // The description bundle is not kept. Without a resource bundle the package has no sprites.
  if (resBundle != nullptr) res = std::static_pointer_cast<AssetBundle>(resBundle->shared_from_this());
  std::string origin = descBundle->path();
  if (res) origin += "+" + res->path();
  return File(std::make_unique<UIPackage>(asset->desc(), Source::Bundles, origin, res));
}

UIPackage* UIPackage::AddPackage(PackageDesc desc, std::string origin) {
  return File(std::make_unique<UIPackage>(std::move(desc), Source::Folder, std::move(origin), nullptr));
}

std::uint64_t GButton::AddClick(Handler handler) {
  handlers_.emplace_back(next_, std::move(handler));
  // Ids count up from 1 and are not reset by ClearClick, so an old id cannot remove a newer
  // handler.
  return next_++;
}

void GButton::RemoveClick(std::uint64_t id) {
  std::erase_if(handlers_, [id](const auto& h) { return h.first == id; });
}

void GButton::FireClick() {
  // The loop touches only this copy. A handler removed during the click still runs, one added
  // waits for the next click, and a handler may even release the button.
  const auto handlers = handlers_;
  for (const auto& h : handlers)
    if (h.second) h.second();
}

UIPackage* UIPackage::GetByName(std::string_view name) {
  for (const auto& p : S().packages)
    if (p->name() == name) return p.get();
  return nullptr;
}

void UIPackage::RemovePackage(std::string_view name) {
  auto& v = S().packages;
  auto it = std::find_if(v.begin(), v.end(), [&](const auto& p) { return p->name() == name; });
  if (it == v.end()) {
    Debug::LogError("UIPackage.RemovePackage: no package " + std::string(name));
    return;
  }
  // Destroys the package, so pointers to it end here. Trees already built stay usable, since Build
  // copied what they need from the description.
  v.erase(it);
}

void UIPackage::RemoveAllPackages() { S().packages.clear(); }
int UIPackage::PackageCount() { return static_cast<int>(S().packages.size()); }

// Searches the atlases in record order and takes the first match. An exception ends the search and
// gives null, and so does a bundle that has been unloaded.
std::shared_ptr<Sprite> UIPackage::FindSprite(std::string_view name) const {
  if (!resBundle_ || resBundle_->isUnloaded()) return nullptr;
  try {
    for (const AssetRecord& r : resBundle_->records())
      if (r.type == "SpriteAtlas")
        if (auto atlas = std::dynamic_pointer_cast<SpriteAtlas>(resBundle_->LoadAsset(r.name, r.type)))
          if (auto s = atlas->GetSprite(name)) return s;
  } catch (const std::exception& e) {
    Debug::LogError(std::string("UIPackage: ") + e.what());
  }
  return nullptr;
}

namespace {

// Creates the object for one node, sets its common properties, then builds its children
// recursively. Lists and buttons are components too and take children; for other kinds, child
// nodes are ignored.
std::shared_ptr<GObject> Build(const NodeDesc& d) {
  std::shared_ptr<GObject> o;
  std::shared_ptr<GLoader> loader;
  std::shared_ptr<GLoader3D> loader3d;
  switch (d.kind) {
    case NodeKind::Object: o = std::make_shared<GObject>(d.name); break;
    case NodeKind::Component: o = std::make_shared<GComponent>(d.name); break;
    case NodeKind::List: {
      auto l = std::make_shared<GList>(d.name);
      l->layout = d.layout;
      l->lineGap = d.lineGap;
      l->columnGap = d.columnGap;
      l->scrollX = d.scrollX;
      o = l;
      break;
    }
    case NodeKind::Loader:
      o = loader = UIObjectFactory::NewLoader();
      // Creators take no name, so it is set afterwards and also reaches the display object.
      o->set_name(d.name);
      break;
    case NodeKind::Loader3D:
      o = loader3d = UIObjectFactory::NewLoader3D();
      o->set_name(d.name);
      break;
    case NodeKind::Text: {
      auto t = std::make_shared<GTextField>(d.name);
      t->text = d.text;
      // The default font is copied now; changing it later does not affect existing text fields.
      t->font = d.font.empty() ? UIConfig::defaultFont : d.font;
      o = t;
      break;
    }
    case NodeKind::Button: {
      auto b = std::make_shared<GButton>(d.name);
      b->title = d.text;
      o = b;
      break;
    }
    case NodeKind::Progress: {
      auto p = std::make_shared<GProgressBar>(d.name);
      p->max = d.max;
      o = p;
      break;
    }
  }
  o->SetXY(d.x, d.y);
  o->SetSize(d.width, d.height);
  o->touchable = d.touchable;
  if (auto* c = dynamic_cast<GComponent*>(o.get()))
    for (const NodeDesc& child : d.children) c->AddChild(Build(child));
  if (!d.visible) o->set_visible(false);
  // The address comes last so that an extension's LoadExternal sees the name, position and size.
  // The loader has no parent at this point, because the caller adds it only after Build returns.
  if (loader) loader->set_url(d.url);
  if (loader3d) loader3d->set_url(d.url);
  return o;
}

}  // namespace

std::shared_ptr<GComponent> UIPackage::CreateComponent(std::string_view component) const {
  const NodeDesc* d = desc_.Find(component);
  if (d == nullptr) {
    Debug::LogError("UIPackage: package " + name() + " has no component " + std::string(component));
    return nullptr;
  }
  // Null if the description's top node is not a component kind.
  return std::dynamic_pointer_cast<GComponent>(Build(*d));
}

std::shared_ptr<GComponent> UIPackage::CreateObject(std::string_view package, std::string_view component) {
  const UIPackage* p = GetByName(package);
  if (p == nullptr) {
    Debug::LogError("UIPackage: no package " + std::string(package));
    return nullptr;
  }
  return p->CreateComponent(component);
}

// --- panel -------------------------------------------------------------------------------------

void UIPanel::CreateUI() {
  // After a failed build ui_ is still null, so CreateUI can be called again, for example once the
  // package has been added.
  if (ui_ || gameObject() == nullptr) return;
  ui_ = UIPackage::CreateObject(packageName, componentName);
  if (!ui_) return;
  if (GameObject* d = ui_->displayObject()) d->transform()->SetParent(gameObject()->transform(), false);
  // The content is not under GRoot, so this list is how Stage::Draw reaches it.
  S().panels.push_back(Handle<UIPanel>::From(this));
  // Copies the root's size once; a later change of the content scale does not resize the panel.
  if (fitScreen == FitScreen::FitSize) {
    const GRoot* root = GRoot::inst();
    ui_->SetSize(root->width(), root->height());
  }
}

void UIPanel::OnDestroy() { ui_.reset(); }

// --- timers ------------------------------------------------------------------------------------

std::uint64_t Timers::CallLater(float delaySeconds, std::function<void()> callback) {
  // The first id is 1, so 0 can stand for no timer. Clear does not reset the counter.
  const std::uint64_t id = ++S().nextTimer;
  // A negative delay counts as 0 and runs in the next Step.
  S().timers.push_back({id, std::max(0.0f, delaySeconds), std::move(callback)});
  return id;
}

void Timers::Remove(std::uint64_t id) {
  auto& t = S().timers;
  t.erase(std::remove_if(t.begin(), t.end(), [&](const auto& x) { return x.id == id; }), t.end());
}

int Timers::Count() { return static_cast<int>(S().timers.size()); }

// Due timers are moved out of the list before any callback runs, so callbacks may add, remove or
// clear timers. One added by a callback waits for the next Step, and one already due can no longer
// be removed. With 0.05 left and steps of 0.02, the call runs in the third step, at -0.01.
void Timers::Step(float dt) {
  std::vector<ToolkitState::Timer> due;
  auto& t = S().timers;
  for (auto& x : t) x.left -= dt;
  // Stable, so calls due in the same step run in the order they were added, not by which expired
  // first.
  auto split = std::stable_partition(t.begin(), t.end(), [](const auto& x) { return x.left > 0.0f; });
  std::move(split, t.end(), std::back_inserter(due));
  t.erase(split, t.end());
  for (auto& x : due) {
    // A failing call is logged and the remaining ones still run. Their timers have already left
    // the list, so none is retried.
    try {
      if (x.callback) x.callback();
    } catch (const std::exception& e) {
      Debug::LogException(std::string("Timers: a call failed: ") + e.what());
    }
  }
}

void Timers::Clear() { S().timers.clear(); }

}  // namespace engine::ui
