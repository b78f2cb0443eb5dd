#pragma once
// The headless UI toolkit: objects in a tree under the root, each mirrored by a named scene
// object (its display object) along Stage -> GRoot -> ... -> loader -> GoWrapper; packages that
// create component trees by name; panels, lists, image and 3D loaders with an extension hook for
// addresses outside the toolkit's packages; the stage with its camera and touch target; a
// one-shot timer service. Main thread only.
//
// Coordinates: x right, y down, origin at the top left, in the parent's units. Each object has
// a position and a scale; the root's scale is the content scale (screen pixels per root unit).
// Display objects sit at (x, -y, 0) with scale (scaleX, scaleY, 1) in their parent.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/game_object.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/ui/ui_assets.h"

namespace engine {
class AssetBundle;
class Camera;
}

namespace engine::ui {

class GComponent;
class UIPackage;

// A toolkit texture: a region of an atlas texture, origin at the top left.
class UITexture {
public:
  UITexture(std::shared_ptr<AtlasTexture> root, Rect region) : root_(std::move(root)), region_(region) {}
  const std::shared_ptr<AtlasTexture>& root() const { return root_; }
  const Rect& region() const { return region_; }
  float width() const { return region_.width; }
  float height() const { return region_.height; }

private:
  std::shared_ptr<AtlasTexture> root_;
  Rect region_;
};

class GObject : public std::enable_shared_from_this<GObject> {
public:
  explicit GObject(std::string name = {});
  virtual ~GObject() = default;
  GObject(const GObject&) = delete;
  GObject& operator=(const GObject&) = delete;

  virtual const char* typeName() const { return "GObject"; }
  const std::string& name() const { return name_; }
  void set_name(std::string name);
  bool visible() const { return visible_; }
  void set_visible(bool visible);
  bool touchable = true;

  float x() const { return x_; }
  float y() const { return y_; }
  void SetXY(float x, float y);
  float width() const { return width_; }
  float height() const { return height_; }
  void SetSize(float width, float height);
  float scaleX() const { return scaleX_; }
  float scaleY() const { return scaleY_; }
  void SetScale(float sx, float sy);

  GComponent* parent() const { return parent_; }
  // The scene object that shows this object (null once it was destroyed).
  GameObject* displayObject() const { return display_.get(); }

  // Point conversions between this object's space and the screen (global) space.
  Vector2 LocalToGlobal(Vector2 p) const;
  Vector2 GlobalToLocal(Vector2 p) const;
  // Between this object's space and r's space (r: the root when null).
  Vector2 LocalToRoot(Vector2 p, const GObject* r) const;
  Vector2 RootToLocal(Vector2 p, const GObject* r) const;

  // Leaves the parent and destroys the display objects of this subtree.
  virtual void Dispose();

protected:
  friend class GComponent;
  void SyncDisplay();
  virtual void OnAttached() {}

  std::string name_;
  bool visible_ = true;
  float x_ = 0, y_ = 0, width_ = 0, height_ = 0, scaleX_ = 1, scaleY_ = 1;
  GComponent* parent_ = nullptr;
  Handle<GameObject> display_;
};

class GComponent : public GObject {
public:
  using GObject::GObject;
  const char* typeName() const override { return "GComponent"; }
  int numChildren() const { return static_cast<int>(children_.size()); }
  // Null out of range.
  std::shared_ptr<GObject> GetChildAt(int index) const;
  // The first child of that name; null when none.
  std::shared_ptr<GObject> GetChild(std::string_view name) const;
  // Children by '.'-path ("hall.content_list.title"): each segment a child of the component
  // found so far; null when a segment is missing or passes through a non-component.
  std::shared_ptr<GObject> GetChildByPath(std::string_view path) const;
  // Appends (moving it from its former parent); the display object follows.
  void AddChild(const std::shared_ptr<GObject>& child);
  void RemoveChild(GObject* child);
  const std::vector<std::shared_ptr<GObject>>& children() const { return children_; }
  void Dispose() override;

protected:
  std::vector<std::shared_ptr<GObject>> children_;
};

class GList : public GComponent {
public:
  using GComponent::GComponent;
  const char* typeName() const override { return "GList"; }
  int layout = 0;  // 0 one column, 1 one row, others: flow and pagination
  float lineGap = 0;
  float columnGap = 0;
  // The horizontal scroll position of its scroll pane.
  float scrollX = 0;
};

// A text field; `font` is the toolkit's default font when the description names none.
class GTextField : public GObject {
public:
  using GObject::GObject;
  const char* typeName() const override { return "GTextField"; }
  std::string text;
  std::string font;
};

// A button: a title and click handlers, run in the order added.
class GButton : public GComponent {
public:
  using GComponent::GComponent;
  const char* typeName() const override { return "GButton"; }
  using Handler = std::function<void()>;
  std::string title;
  std::uint64_t AddClick(Handler handler);
  void RemoveClick(std::uint64_t id);
  void ClearClick() { handlers_.clear(); }
  int clickCount() const { return static_cast<int>(handlers_.size()); }
  // A click: every handler, on a copy of the list (a handler may replace the handlers).
  void FireClick();

private:
  std::vector<std::pair<std::uint64_t, Handler>> handlers_;
  std::uint64_t next_ = 1;
};

// A progress bar showing `value` of `max`.
class GProgressBar : public GObject {
public:
  using GObject::GObject;
  const char* typeName() const override { return "GProgressBar"; }
  double value = 0;
  double max = 100;
};

// An image loader. Addresses "ui://<package>/<sprite>" come from a package's resource bundle;
// any other address goes to LoadExternal, which extensions override and which must end with
// OnExternalLoadSuccess or OnExternalLoadFailed.
class GLoader : public GObject {
public:
  using GObject::GObject;
  const char* typeName() const override { return "GLoader"; }
  enum class Status { Empty, Loaded, Failed };
  const std::string& url() const { return url_; }
  void set_url(std::string url);
  Status status() const { return status_; }
  const std::shared_ptr<UITexture>& texture() const { return texture_; }
  void OnExternalLoadSuccess(std::shared_ptr<UITexture> texture);
  void OnExternalLoadFailed();

protected:
  // The toolkit's own loader knows no outside address.
  virtual void LoadExternal() { OnExternalLoadFailed(); }

private:
  void LoadFromPackage();
  std::string url_;
  Status status_ = Status::Empty;
  std::shared_ptr<UITexture> texture_;
};

// Wraps a scene object inside the UI: the wrapped object hangs under the wrapper's own display
// object ("GoWrapper").
class GoWrapper {
public:
  explicit GoWrapper(GameObject* display) : display_(Handle<GameObject>::From(display)) {}
  GameObject* wrapTarget() const { return target_.get(); }
  GameObject* displayObject() const { return display_.get(); }
  // Hangs the object under the wrapper keeping its local pose; with cloneMaterial its renderers
  // get their own material copies. Null clears (the former object is left where it is).
  void SetWrapTarget(GameObject* target, bool cloneMaterial);
  bool materialsCloned() const { return cloned_; }

private:
  Handle<GameObject> display_;
  Handle<GameObject> target_;
  bool cloned_ = false;
};

class GLoader3D : public GObject {
public:
  using GObject::GObject;
  const char* typeName() const override { return "GLoader3D"; }
  const std::string& url() const { return url_; }
  void set_url(std::string url);
  GoWrapper* wrapper() const { return wrapper_.get(); }

protected:
  // Package addresses carry no 3D content; extensions load outside addresses.
  virtual void LoadExternal() {}
  void OnAttached() override;

private:
  std::string url_;
  std::unique_ptr<GoWrapper> wrapper_;
};

// The root of every shown object; its display object hangs under the stage's.
class GRoot : public GComponent {
public:
  using GComponent::GComponent;
  const char* typeName() const override { return "GRoot"; }
  // The root, made on first use (and again after a reset).
  static GRoot* inst();
  // Root units: the content scale is min(screen / design) per axis; 1 by default.
  void SetContentScaleFactor(int designWidth, int designHeight);
  static void ResetForEngine();
};

class Stage {
public:
  // "Stage" at the root of the active scene, made on first use, with its child "Stage Camera".
  static GameObject* gameObject();
  static Camera* camera();
  // The deepest visible, touchable object under the screen point (pixels, origin top left)
  // among the root's descendants; null when the point hits none (the root itself never counts).
  static std::shared_ptr<GObject> HitTest(Vector2 screenPoint);
  // Paints the visible image loaders through the Canvas: the root's tree, then the content of
  // every panel on an active object, each in child order (the module's canvas drawer).
  static void Draw();
};

// Creates the toolkit's objects; extensions replace the image and 3D loaders.
class UIObjectFactory {
public:
  using LoaderCreator = std::function<std::shared_ptr<GLoader>()>;
  using Loader3DCreator = std::function<std::shared_ptr<GLoader3D>()>;
  static void SetLoaderExtension(LoaderCreator creator);
  static void SetLoader3DExtension(Loader3DCreator creator);
  static std::shared_ptr<GLoader> NewLoader();
  static std::shared_ptr<GLoader3D> NewLoader3D();
  static void ResetForEngine();
};

// Folders the toolkit reads package description files from ("<path>_fui.json"). A host sets
// the providers; a fixed text is set by assigning a provider that answers it.
struct UIConfig {
  // The editor's project folder (relative paths of AddPackage(path) are read below it).
  static inline std::function<std::string()> assetsFolder = [] { return std::string("."); };
  // The engine's built-in resources folder (AddPackageFromResources without a resource loader).
  static inline std::function<std::string()> resourcesFolder = [] { return std::string("Resources"); };
  // The engine's built-in resources by path; when set, AddPackageFromResources(path) takes the
  // "UIPackage" asset filed under "<path>_fui" from it instead of reading the folder.
  static inline std::function<std::shared_ptr<Object>(const std::string& path)> resourceLoader;
  // How the resource loader's packages name their origin ("<origin>:<path>_fui").
  static inline std::string resourceOrigin = "builtin";
  // The font of text fields made from now on.
  static inline std::string defaultFont;
  static void Fixed(std::function<std::string()>& slot, std::string folder) {
    slot = [folder = std::move(folder)] { return folder; };
  }
};

class UIPackage {
public:
  enum class Source { Folder, Resources, Bundles };
  // Adds a package; null with an error line when the description is missing or bad, or when a
  // package of the same name is already added (the existing one is answered, no error).
  static UIPackage* AddPackage(const std::string& path);
  static UIPackage* AddPackageFromResources(const std::string& path);
  static UIPackage* AddPackage(AssetBundle* descBundle, AssetBundle* resBundle = nullptr);
  // A package from a parsed description (`origin` says where it came from).
  static UIPackage* AddPackage(PackageDesc desc, std::string origin);
  static UIPackage* GetByName(std::string_view name);
  static void RemovePackage(std::string_view name);
  static void RemoveAllPackages();
  static int PackageCount();
  // A new object tree of the package's component; null with an error line when unknown.
  static std::shared_ptr<GComponent> CreateObject(std::string_view package, std::string_view component);

  const std::string& name() const { return desc_.name; }
  Source source() const { return source_; }
  // Where a folder or resources package was read from; the bundles' paths otherwise.
  const std::string& origin() const { return origin_; }
  const PackageDesc& desc() const { return desc_; }
  // The sprite of that name in the resource bundle's atlases; null when none.
  std::shared_ptr<Sprite> FindSprite(std::string_view name) const;
  std::shared_ptr<GComponent> CreateComponent(std::string_view component) const;

  UIPackage(PackageDesc desc, Source source, std::string origin, std::shared_ptr<AssetBundle> resBundle);

private:
  static UIPackage* File(std::unique_ptr<UIPackage> package);
  PackageDesc desc_;
  Source source_;
  std::string origin_;
  std::shared_ptr<AssetBundle> resBundle_;
};

// The panel component: creates its package component under its scene object.
class UIPanel : public Behaviour {
public:
  const char* TypeName() const override { return "UIPanel"; }
  enum class FitScreen { None, FitSize };
  std::string packageName;
  std::string componentName;
  FitScreen fitScreen = FitScreen::None;
  // Builds the content once; later calls do nothing. A failed build leaves ui() null.
  void CreateUI();
  const std::shared_ptr<GComponent>& ui() const { return ui_; }

protected:
  void OnDestroy() override;

private:
  std::shared_ptr<GComponent> ui_;
};

// One-shot calls after a delay of scaled time, run in the animation stage of the frame.
class Timers {
public:
  static std::uint64_t CallLater(float delaySeconds, std::function<void()> callback);
  static void Remove(std::uint64_t id);
  static int Count();
  static void Step(float dt);
  static void Clear();
};

}  // namespace engine::ui
