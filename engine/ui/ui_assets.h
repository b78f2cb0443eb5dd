#pragma once
// The toolkit's assets: sprite atlases (a texture's size and named rectangles in it) and UI
// package descriptions (the component trees a package can create). Both are JSON payloads of
// bundle assets, asset types "SpriteAtlas" and "UIPackage" (docs/formats.md). Headless: a texture
// is its name, its size and flat colours (a ground colour and one per sprite), painted into
// pixels when it is first drawn.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/render/texture.h"

namespace engine::ui {

// The texture an atlas is cut from.
class AtlasTexture : public Object {
public:
  AtlasTexture(std::string name, int width, int height) : Object(std::move(name)), width_(width), height_(height) {}
  const char* TypeName() const override { return "Texture2D"; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The ground colour and the sprites' own colours (rectangles origin bottom left).
  Color32 color{255, 255, 255, 255};
  void AddPaint(float x, float y, float width, float height, Color32 c);
  // The texture's pixels, made on first use; null (with an error line, once) when the size is
  // past the texture limits.
  const Texture2D* Pixels() const;

private:
  int width_;
  int height_;
  struct Paint {
    float x, y, width, height;
    Color32 color;
  };
  std::vector<Paint> paints_;
  mutable std::shared_ptr<Texture2D> pixels_;
  mutable bool tried_ = false;
};

// A rectangle in pixels.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// A named region of an atlas texture; the rectangle has its origin at the texture's bottom left.
class Sprite : public Object {
public:
  Sprite(std::string name, std::shared_ptr<AtlasTexture> texture, Rect rect)
      : Object(std::move(name)), texture_(std::move(texture)), rect_(rect) {}
  const char* TypeName() const override { return "Sprite"; }
  const std::shared_ptr<AtlasTexture>& texture() const { return texture_; }
  const Rect& textureRect() const { return rect_; }

private:
  std::shared_ptr<AtlasTexture> texture_;
  Rect rect_;
};

class SpriteAtlas : public Object {
public:
  SpriteAtlas(std::string name, std::shared_ptr<AtlasTexture> texture) : Object(std::move(name)), texture_(std::move(texture)) {}
  const char* TypeName() const override { return "SpriteAtlas"; }
  // Null when the atlas has no sprite of that name.
  std::shared_ptr<Sprite> GetSprite(std::string_view name) const;
  const std::shared_ptr<AtlasTexture>& texture() const { return texture_; }
  int spriteCount() const { return static_cast<int>(sprites_.size()); }
  void AddSprite(std::shared_ptr<Sprite> sprite) { sprites_.push_back(std::move(sprite)); }

private:
  std::shared_ptr<AtlasTexture> texture_;
  std::vector<std::shared_ptr<Sprite>> sprites_;
};

// One node of a package's component tree.
enum class NodeKind { Object, Component, List, Loader, Loader3D, Text, Button, Progress };

struct NodeDesc {
  NodeKind kind = NodeKind::Object;
  std::string name;
  float x = 0, y = 0, width = 0, height = 0;
  bool visible = true;
  bool touchable = true;
  std::string url;       // loaders
  std::string text;      // text fields, button titles
  std::string font;      // text fields
  float max = 100;       // progress bars
  int layout = 0;        // lists: 0 one column, 1 one row, 2+ others
  float lineGap = 0, columnGap = 0, scrollX = 0;
  std::vector<NodeDesc> children;  // components and lists
};

struct PackageDesc {
  std::string name;
  std::vector<NodeDesc> components;  // top-level components, created by name
  const NodeDesc* Find(std::string_view component) const;
};

// Limits of a description from outside (downloaded packages).
inline constexpr int kMaxPackageDepth = 64;
inline constexpr int kMaxPackageNodes = 20000;

// The parsed description, or nothing with the reason in *why ("UI package <origin>: ...").
std::optional<PackageDesc> ParsePackageDescription(std::string_view text, std::string_view origin, std::string* why);
// The parsed atlas, or null with the reason in *why.
std::shared_ptr<SpriteAtlas> ParseSpriteAtlas(std::string_view text, std::string name, std::string* why);

// The "UIPackage" asset of a description bundle.
class PackageAsset : public Object {
public:
  PackageAsset(std::string name, PackageDesc desc) : Object(std::move(name)), desc_(std::move(desc)) {}
  const char* TypeName() const override { return "UIPackage"; }
  const PackageDesc& desc() const { return desc_; }

private:
  PackageDesc desc_;
};

// Registers "SpriteAtlas" and "UIPackage" with the asset type registry.
void RegisterUIAssetTypes();

}  // namespace engine::ui
