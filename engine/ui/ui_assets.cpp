/*
 * Turns JSON payloads into sprite atlases and package descriptions and registers both parsers as
 * asset loaders. A parser stops at the first fault and leaves a reason text, so a caller gets a
 * complete result or nothing; the registered loaders turn that failure into an AssetLoadError.
 * Colours met while parsing an atlas are only recorded on its texture, and Pixels builds the image
 * from them when first asked. Package trees are read depth first by one NodeReader, whose count
 * and path text run through the whole package.
 */
#include "engine/ui/ui_assets.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/assets/asset_types.h"
#include "engine/core/json_depth.h"

namespace engine::ui {

using Json = nlohmann::json;

std::shared_ptr<Sprite> SpriteAtlas::GetSprite(std::string_view name) const {
  // A linear search in the order added. AddSprite does not look for duplicates, so the first match
  // wins; ParseSpriteAtlas calls this before each add to refuse a repeated name.
  for (const auto& s : sprites_)
    if (s->name() == name) return s;
  return nullptr;
}

const NodeDesc* PackageDesc::Find(std::string_view component) const {
  // The pointer leads into the components vector, so adding or removing components can invalidate
  // it.
  for (const NodeDesc& c : components)
    if (c.name == component) return &c;
  return nullptr;
}

void AtlasTexture::AddPaint(float x, float y, float width, float height, Color32 c) {
  paints_.push_back(Paint{x, y, width, height, c});
  // Dropping the image and clearing tried_ makes the next Pixels call paint again with the new
  // rectangle. A pointer returned by Pixels earlier is no longer valid after this.
  pixels_.reset();
  tried_ = false;
}

const Texture2D* AtlasTexture::Pixels() const {
  if (pixels_ || tried_) return pixels_.get();
  // Set before the attempt, so a failed creation is not repeated on each draw. AddPaint clears it
  // and thereby allows another try.
  tried_ = true;
  pixels_ = Texture2D::Create(width_, height_, TextureFormat::RGBA32);
  if (!pixels_) return nullptr;
  // The ground comes first, then the paints in the order added, so a later rectangle covers an
  // earlier one where they overlap.
  pixels_->Fill(color);
  for (const auto& p : paints_) {
    // Both edges are truncated, not the width, so rectangles sharing an edge neither overlap nor
    // leave a gap: x 0.5 with width 2 fills columns 0 and 1, and a neighbour starting at 2.5
    // begins at column 2.
    const int x0 = static_cast<int>(p.x), y0 = static_cast<int>(p.y);
    const int x1 = static_cast<int>(p.x + p.width), y1 = static_cast<int>(p.y + p.height);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) pixels_->SetPixel(x, y, p.color);
  }
  return pixels_.get();
}

namespace {

// The pointer why must not be null here; both public parsers substitute a local string first.
bool Parse(std::string_view text, Json& out, std::string* why) {
  std::string reason;
  // Depth is measured on the raw text, before a tree is built from it.
  if (!JsonWithinDepth(text, kMaxJsonDepth, &reason)) {
    *why = reason;
    return false;
  }
  // The last argument turns exceptions off, so a syntax error comes back as a discarded value.
  out = Json::parse(text.begin(), text.end(), nullptr, false);
  if (out.is_discarded()) {
    *why = "not JSON";
    return false;
  }
  if (!out.is_object()) {
    *why = "not a JSON object";
    return false;
  }
  return true;
}

// A finite number member (absent: the default); false when present and not a finite number.
bool Number(const Json& j, const char* key, float& out) {
  auto it = j.find(key);
  // An absent member leaves out untouched, so the value the caller put there is the default. The
  // other member readers below do the same.
  if (it == j.end()) return true;
  if (!it->is_number()) return false;
  const double v = it->get<double>();
  // The bound also keeps later casts to int in range, since 1e9 is below the 2147483647 a 32-bit
  // int can hold.
  if (!std::isfinite(v) || std::fabs(v) > 1e9) return false;
  out = static_cast<float>(v);
  return true;
}

// An optional colour [r, g, b, a] (alpha optional), each 0 to 1.
bool Colour(const Json& j, const char* key, Color32& out) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_array() || it->size() < 3 || it->size() > 4) return false;
  // Alpha starts opaque and is replaced only when a fourth element is given.
  std::uint8_t v[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < it->size(); ++i) {
    const Json& c = (*it)[i];
    if (!c.is_number()) return false;
    const double d = c.get<double>();
    // Written as a negated range so that a NaN would fail as well.
    if (!(d >= 0.0 && d <= 1.0)) return false;
    // Rounds to the nearest step: 0.5 gives 127.5, which becomes 128.
    v[i] = static_cast<std::uint8_t>(std::lround(d * 255.0));
  }
  out = Color32{v[0], v[1], v[2], v[3]};
  return true;
}

bool Text(const Json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool Flag(const Json& j, const char* key, bool& out) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

// One reader serves all components of a package, so the object limit applies to the package and
// not to each component.
struct NodeReader {
  std::string* why;
  int nodes = 0;

  // The result is false on each call, so a check can report and leave in one return statement.
  bool Fail(const std::string& where, const std::string& what) {
    *why = where + ": " + what;
    return false;
  }

  // Fills out as it goes, so after a false result it may be half filled and has to be dropped.
  bool Read(const Json& j, NodeDesc& out, int depth, const std::string& where) {
    // Top-level components have depth 0, so depth 64 still passes and 65 fails.
    if (depth > kMaxPackageDepth) return Fail(where, "nested deeper than " + std::to_string(kMaxPackageDepth) + " levels");
    if (++nodes > kMaxPackageNodes) return Fail(where, "more than " + std::to_string(kMaxPackageNodes) + " objects");
    if (!j.is_object()) return Fail(where, "an object is not a JSON object");
    // Text accepts a missing member, so the test for an empty name is what catches an absent one.
    if (!Text(j, "name", out.name) || out.name.empty()) return Fail(where, "an object without a \"name\" text");
    if (out.name.find('.') != std::string::npos || out.name.find('/') != std::string::npos)
      return Fail(where, "object name \"" + out.name + "\" holds '.' or '/'");
    // The path grows by one name per level, so a message can point to a nested object, as in "UI
    // package shop.Main.title".
    const std::string at = where + "." + out.name;
    // Without a "type" a top-level entry is a component and a nested one a plain object.
    std::string kind = depth == 0 ? "component" : "object";
    if (!Text(j, "type", kind)) return Fail(at, "\"type\" is not a text");
    if (kind == "object") out.kind = NodeKind::Object;
    else if (kind == "component") out.kind = NodeKind::Component;
    else if (kind == "list") out.kind = NodeKind::List;
    else if (kind == "loader") out.kind = NodeKind::Loader;
    else if (kind == "loader3d") out.kind = NodeKind::Loader3D;
    else if (kind == "text") out.kind = NodeKind::Text;
    else if (kind == "button") out.kind = NodeKind::Button;
    else if (kind == "progress") out.kind = NodeKind::Progress;
    else return Fail(at, "unknown type \"" + kind + "\"");
    if (!Number(j, "x", out.x) || !Number(j, "y", out.y) || !Number(j, "width", out.width) ||
        !Number(j, "height", out.height) || !Number(j, "lineGap", out.lineGap) ||
        !Number(j, "columnGap", out.columnGap) || !Number(j, "scrollX", out.scrollX))
      return Fail(at, "a position, size, gap or scroll is not a number");
    // Only the size is restricted; x and y may be negative.
    if (out.width < 0 || out.height < 0) return Fail(at, "negative size");
    float layout = 0;
    // Read as a float and then tested, so 2.0 is accepted and 1.5 is not.
    if (!Number(j, "layout", layout) || layout < 0 || layout != std::floor(layout)) return Fail(at, "\"layout\" is not a whole number");
    out.layout = static_cast<int>(layout);
    if (!Flag(j, "visible", out.visible) || !Flag(j, "touchable", out.touchable)) return Fail(at, "a flag is not true or false");
    if (!Text(j, "url", out.url)) return Fail(at, "\"url\" is not a text");
    if (!Text(j, "text", out.text) || !Text(j, "font", out.font)) return Fail(at, "\"text\" or \"font\" is not a text");
    if (!Number(j, "max", out.max) || out.max < 0) return Fail(at, "\"max\" is not a number of 0 or more");
    auto children = j.find("children");
    if (children != j.end()) {
      if (!children->is_array()) return Fail(at, "\"children\" is not a list");
      // An empty list is accepted on any kind of node.
      if (!children->empty() && out.kind != NodeKind::Component && out.kind != NodeKind::List &&
          out.kind != NodeKind::Button)
        return Fail(at, "only components and lists have children");
      for (const Json& c : *children) {
        NodeDesc child;
        // The innermost failure has already written the reason, so the outer levels pass false on
        // without changing it.
        if (!Read(c, child, depth + 1, at)) return false;
        out.children.push_back(std::move(child));
      }
    }
    return true;
  }
};

}  // namespace

std::optional<PackageDesc> ParsePackageDescription(std::string_view text, std::string_view origin, std::string* why) {
  std::string local;
  if (why == nullptr) why = &local;
  const std::string where = "UI package " + std::string(origin);
  Json j;
  if (!Parse(text, j, why)) {
    *why = where + ": " + *why;
    return std::nullopt;
  }
  PackageDesc desc;
  if (!Text(j, "name", desc.name) || desc.name.empty()) {
    *why = where + ": no \"name\" text";
    return std::nullopt;
  }
  auto comps = j.find("components");
  if (comps == j.end() || !comps->is_array()) {
    *why = where + ": no \"components\" list";
    return std::nullopt;
  }
  NodeReader reader{why};
  for (const Json& c : *comps) {
    NodeDesc node;
    if (!reader.Read(c, node, 0, where)) return std::nullopt;
    // An explicit "type" can make a top-level entry something else, which Read accepts, so the
    // kind is checked here.
    if (node.kind != NodeKind::Component) {
      *why = where + "." + node.name + ": a top-level object is not a component";
      return std::nullopt;
    }
    // Names must be unique at the top level only, where Find looks them up; siblings deeper in a
    // tree may share one.
    if (desc.Find(node.name) != nullptr) {
      *why = where + ": two components named \"" + node.name + "\"";
      return std::nullopt;
    }
    desc.components.push_back(std::move(node));
  }
  return desc;
}

std::shared_ptr<SpriteAtlas> ParseSpriteAtlas(std::string_view text, std::string name, std::string* why) {
  std::string local;
  if (why == nullptr) why = &local;
  const std::string where = "sprite atlas " + name + ": ";
  Json j;
  if (!Parse(text, j, why)) {
    *why = where + *why;
    return nullptr;
  }
  auto tex = j.find("texture");
  // The texture takes the atlas's name unless it gives its own.
  std::string texName = name;
  float w = 0, h = 0;
  // Width and height start at 0, so a missing one fails the test against 1.
  if (tex == j.end() || !tex->is_object() || !Text(*tex, "name", texName) || !Number(*tex, "width", w) ||
      !Number(*tex, "height", h) || w < 1 || h < 1 || w > 16384 || h > 16384 || w != std::floor(w) || h != std::floor(h)) {
    *why = where + "\"texture\" needs a whole width and height from 1 to 16384";
    return nullptr;
  }
  auto texture = std::make_shared<AtlasTexture>(texName, static_cast<int>(w), static_cast<int>(h));
  if (!Colour(*tex, "color", texture->color)) {
    *why = where + "\"color\" of the texture is not [r, g, b(, a)] from 0 to 1";
    return nullptr;
  }
  // The name is moved away here; the messages below rely on the copy already held in where.
  auto atlas = std::make_shared<SpriteAtlas>(std::move(name), texture);
  auto sprites = j.find("sprites");
  if (sprites == j.end() || !sprites->is_array()) {
    *why = where + "no \"sprites\" list";
    return nullptr;
  }
  for (const Json& s : *sprites) {
    std::string sn;
    Rect r;
    if (!s.is_object() || !Text(s, "name", sn) || sn.empty() || !Number(s, "x", r.x) || !Number(s, "y", r.y) ||
        !Number(s, "width", r.width) || !Number(s, "height", r.height)) {
      *why = where + "a sprite without a name or with a non-numeric rectangle";
      return nullptr;
    }
    // Touching the edge is allowed: in a texture 256 wide, x 192 with width 64 passes and width 65
    // fails. An empty rectangle passes too.
    if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0 || r.x + r.width > w || r.y + r.height > h) {
      *why = where + "sprite " + sn + " lies outside its texture";
      return nullptr;
    }
    if (atlas->GetSprite(sn) != nullptr) {
      *why = where + "two sprites named " + sn;
      return nullptr;
    }
    Color32 c;
    // Colour reports success for an absent member, so presence is tested first; a sprite without a
    // colour adds no paint and shows what lies beneath.
    if (s.contains("color")) {
      if (!Colour(s, "color", c)) {
        *why = where + "\"color\" of sprite " + sn + " is not [r, g, b(, a)] from 0 to 1";
        return nullptr;
      }
      texture->AddPaint(r.x, r.y, r.width, r.height, c);
    }
    // Each sprite shares ownership of the texture, so it stays usable after the atlas is gone.
    atlas->AddSprite(std::make_shared<Sprite>(sn, texture, r));
  }
  return atlas;
}

void RegisterUIAssetTypes() {
  AssetTypeRegistry::Register("SpriteAtlas", [](const AssetRecord& record, AssetLoadContext&) -> std::shared_ptr<Object> {
    std::string why;
    // The view reads the payload bytes in place, and parsing is finished before the loader
    // returns.
    auto atlas = ParseSpriteAtlas(std::string_view(reinterpret_cast<const char*>(record.payload.data()), record.payload.size()),
                                  record.name, &why);
    if (!atlas) throw AssetLoadError(why);
    return atlas;
  });
  AssetTypeRegistry::Register("UIPackage", [](const AssetRecord& record, AssetLoadContext&) -> std::shared_ptr<Object> {
    std::string why;
    auto desc = ParsePackageDescription(
        std::string_view(reinterpret_cast<const char*>(record.payload.data()), record.payload.size()), record.name, &why);
    if (!desc) throw AssetLoadError(why);
    return std::make_shared<PackageAsset>(record.name, std::move(*desc));
  });
}

}  // namespace engine::ui
