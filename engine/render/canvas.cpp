#include "engine/render/canvas.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/render/raster.h"

namespace engine {

namespace {

struct Drawer {
  std::uint64_t token;
  std::function<void()> draw;
};

struct DrawerLists {
  std::vector<Drawer> canvas;
  std::vector<Drawer> overlay;
  std::uint64_t next = 1;
};

DrawerLists& L() {
  static DrawerLists lists;
  return lists;
}

std::uint64_t Add(std::vector<Drawer>& list, std::function<void()> draw) {
  const std::uint64_t token = L().next++;
  list.push_back({token, std::move(draw)});
  return token;
}

void Remove(std::vector<Drawer>& list, std::uint64_t token) {
  for (Drawer& d : list)
    if (d.token == token) d.draw = nullptr;  // erased after the next pass, which may be running
}

void Run(std::vector<Drawer>& list) {
  const std::size_t n = list.size();  // drawers added while drawing run from the next frame
  for (std::size_t i = 0; i < n; ++i) {
    if (!list[i].draw) continue;
    auto draw = list[i].draw;  // a drawer may remove itself
    try {
      draw();
    } catch (const std::exception& e) {
      Debug::LogException(std::string("drawer: ") + e.what());
    }
  }
  list.erase(std::remove_if(list.begin(), list.end(), [](const Drawer& d) { return d.draw == nullptr; }), list.end());
}

bool Finite(const ScreenRect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// The pixel columns or rows whose centres lie in [from, from + size), clamped to [0, limit).
void Span(float from, float size, int limit, int& first, int& last) {
  // Clamped before the conversion: a float past int's range does not convert.
  const float edge = static_cast<float>(limit) + 1.0f;
  first = std::max(0, static_cast<int>(std::clamp(std::ceil(from - 0.5f), -1.0f, edge)));
  last = std::min(limit - 1, static_cast<int>(std::clamp(std::ceil(from + size - 0.5f), -1.0f, edge)) - 1);
}

// A coordinate as a whole pixel, kept far inside int's range.
int Whole(float v) { return static_cast<int>(std::lround(std::clamp(v, -1.0e6f, 1.0e6f))); }

std::uint32_t Blend(std::uint32_t dst, float r, float g, float b, float a) {
  const Color32 d = FrameBuffer::Unpack(dst);
  auto mix = [a](std::uint8_t under, float over) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(over * 255.0f * a + static_cast<float>(under) * (1.0f - a), 0.0f, 255.0f)));
  };
  return FrameBuffer::Pack(Color32{mix(d.r, r), mix(d.g, g), mix(d.b, b), 255});
}

// Row-major (top-down) pixel rectangle fill in top-left coordinates.
void FillPixels(int x0, int y0, int x1, int y1, const Vector4& c) {
  FrameBuffer& fb = Graphics::Target();
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, fb.width() - 1);
  y1 = std::min(y1, fb.height() - 1);
  const float a = std::clamp(c.a, 0.0f, 1.0f);
  if (a <= 0.0f) return;
  for (int y = y0; y <= y1; ++y) {
    std::uint32_t* row = fb.color() + static_cast<std::size_t>(fb.height() - 1 - y) * static_cast<std::size_t>(fb.width());
    for (int x = x0; x <= x1; ++x) row[x] = Blend(row[x], c.r, c.g, c.b, a);
  }
}

// 5 x 7 glyphs of printable ASCII (32..126): five columns each, bit 0 the top row.
constexpr std::uint8_t kFont[95][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x56, 0x20, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1C, 0x00}, {0x14, 0x08, 0x3E, 0x08, 0x14}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x60, 0x60, 0x00, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x42, 0x61, 0x51, 0x49, 0x46}, {0x21, 0x41, 0x45, 0x4B, 0x31}, {0x18, 0x14, 0x12, 0x7F, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3C, 0x4A, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x06, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x36, 0x36, 0x00, 0x00},
    {0x00, 0x56, 0x36, 0x00, 0x00}, {0x08, 0x14, 0x22, 0x41, 0x00}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x00, 0x41, 0x22, 0x14, 0x08}, {0x02, 0x01, 0x51, 0x09, 0x06}, {0x32, 0x49, 0x79, 0x41, 0x3E},
    {0x7E, 0x11, 0x11, 0x11, 0x7E}, {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x22, 0x1C}, {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x09, 0x01},
    {0x3E, 0x41, 0x49, 0x49, 0x7A}, {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40},
    {0x7F, 0x02, 0x0C, 0x02, 0x7F}, {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46},
    {0x46, 0x49, 0x49, 0x49, 0x31}, {0x01, 0x01, 0x7F, 0x01, 0x01}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x3F, 0x40, 0x38, 0x40, 0x3F}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x07, 0x08, 0x70, 0x08, 0x07}, {0x61, 0x51, 0x49, 0x45, 0x43}, {0x00, 0x7F, 0x41, 0x41, 0x00},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x00, 0x41, 0x41, 0x7F, 0x00}, {0x04, 0x02, 0x01, 0x02, 0x04},
    {0x40, 0x40, 0x40, 0x40, 0x40}, {0x00, 0x01, 0x02, 0x04, 0x00}, {0x20, 0x54, 0x54, 0x54, 0x78},
    {0x7F, 0x48, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x20}, {0x38, 0x44, 0x44, 0x48, 0x7F},
    {0x38, 0x54, 0x54, 0x54, 0x18}, {0x08, 0x7E, 0x09, 0x01, 0x02}, {0x0C, 0x52, 0x52, 0x52, 0x3E},
    {0x7F, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7D, 0x40, 0x00}, {0x20, 0x40, 0x44, 0x3D, 0x00},
    {0x7F, 0x10, 0x28, 0x44, 0x00}, {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x18, 0x04, 0x78},
    {0x7C, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38}, {0x7C, 0x14, 0x14, 0x14, 0x08},
    {0x08, 0x14, 0x14, 0x18, 0x7C}, {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x20},
    {0x04, 0x3F, 0x44, 0x40, 0x20}, {0x3C, 0x40, 0x40, 0x20, 0x7C}, {0x1C, 0x20, 0x40, 0x20, 0x1C},
    {0x3C, 0x40, 0x30, 0x40, 0x3C}, {0x44, 0x28, 0x10, 0x28, 0x44}, {0x0C, 0x50, 0x50, 0x50, 0x3C},
    {0x44, 0x64, 0x54, 0x4C, 0x44}, {0x00, 0x08, 0x36, 0x41, 0x00}, {0x00, 0x00, 0x7F, 0x00, 0x00},
    {0x00, 0x41, 0x36, 0x08, 0x00}, {0x08, 0x04, 0x08, 0x10, 0x08},
};
// A hollow box for what the font lacks.
constexpr std::uint8_t kMissing[5] = {0x7F, 0x41, 0x41, 0x41, 0x7F};

constexpr int kCellWidth = 6;
constexpr int kCellHeight = 8;

// Font pixels are 1 to 65536 screen pixels (sizes past a screen are all alike).
int Scale(int fontSize) {
  return std::clamp(static_cast<int>(std::lround(fontSize / static_cast<double>(kCellHeight))), 1, 65536);
}

// Calls glyph(columns, column index) for each character of a line and newline() between lines.
template <class Glyph, class Newline>
void Walk(std::string_view text, Glyph glyph, Newline newline) {
  int column = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      newline();
      column = 0;
      ++i;
      continue;
    }
    const std::uint8_t* cols = kMissing;
    std::size_t len = 1;
    if (c >= 32 && c <= 126) {
      cols = kFont[c - 32];
    } else if (c >= 0xC0) {
      len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      while (len > 1 && (i + len > text.size())) --len;
    }
    glyph(cols, column++);
    i += len;
  }
}

}  // namespace

std::uint64_t Canvas::AddDrawer(std::function<void()> draw) { return Add(L().canvas, std::move(draw)); }
void Canvas::RemoveDrawer(std::uint64_t token) { Remove(L().canvas, token); }
std::uint64_t Overlay::AddDrawer(std::function<void()> draw) { return Add(L().overlay, std::move(draw)); }
void Overlay::RemoveDrawer(std::uint64_t token) { Remove(L().overlay, token); }

void detail::RunCanvasDrawers() {
  Run(L().canvas);
  Run(L().overlay);
}

void Canvas::FillRect(const ScreenRect& rect, const Vector4& colour) {
  if (!Finite(rect) || !(rect.width > 0.0f) || !(rect.height > 0.0f)) return;
  const FrameBuffer& fb = Graphics::Target();
  int x0, x1, y0, y1;
  Span(rect.x, rect.width, fb.width(), x0, x1);
  Span(rect.y, rect.height, fb.height(), y0, y1);
  FillPixels(x0, y0, x1, y1, colour);
}

void Canvas::DrawTexture(const ScreenRect& rect, const Texture2D& texture, const Vector4& tint) {
  DrawTexture(rect, texture, ScreenRect{0.0f, 0.0f, static_cast<float>(texture.width()), static_cast<float>(texture.height())},
              tint);
}

void Canvas::DrawTexture(const ScreenRect& rect, const Texture2D& texture, const ScreenRect& source, const Vector4& tint) {
  if (!Finite(rect) || !Finite(source) || !(rect.width > 0.0f) || !(rect.height > 0.0f)) return;
  const float tw = static_cast<float>(texture.width());
  const float th = static_cast<float>(texture.height());
  const float sx0 = std::clamp(source.x, 0.0f, tw);
  const float sy0 = std::clamp(source.y, 0.0f, th);
  const float sx1 = std::clamp(source.x + source.width, 0.0f, tw);
  const float sy1 = std::clamp(source.y + source.height, 0.0f, th);
  if (!(sx1 > sx0) || !(sy1 > sy0)) return;
  FrameBuffer& fb = Graphics::Target();
  int x0, x1, y0, y1;
  Span(rect.x, rect.width, fb.width(), x0, x1);
  Span(rect.y, rect.height, fb.height(), y0, y1);
  for (int y = y0; y <= y1; ++y) {
    const float v = (static_cast<float>(y) + 0.5f - rect.y) / rect.height;
    const int ty = std::clamp(static_cast<int>(sy0 + v * (sy1 - sy0)), 0, texture.height() - 1);
    std::uint32_t* row = fb.color() + static_cast<std::size_t>(fb.height() - 1 - y) * static_cast<std::size_t>(fb.width());
    for (int x = x0; x <= x1; ++x) {
      const float u = (static_cast<float>(x) + 0.5f - rect.x) / rect.width;
      const int tx = std::clamp(static_cast<int>(sx0 + u * (sx1 - sx0)), 0, texture.width() - 1);
      const Color32 t = texture.GetPixel(tx, texture.height() - 1 - ty);  // texture rows run bottom up
      const float a = std::clamp(t.a / 255.0f * tint.a, 0.0f, 1.0f);
      if (a <= 0.0f) continue;
      row[x] = Blend(row[x], t.r / 255.0f * tint.r, t.g / 255.0f * tint.g, t.b / 255.0f * tint.b, a);
    }
  }
}

void Overlay::Label(const ScreenRect& rect, std::string_view text, int fontSize, const Vector4& colour) {
  if (fontSize < 1) {
    Debug::LogError("Overlay.Label: font size " + std::to_string(fontSize) + " is below 1");
    return;
  }
  if (!Finite(rect) || !(rect.width > 0.0f) || !(rect.height > 0.0f)) return;
  const int s = Scale(fontSize);
  // The rectangle in whole pixels, to cut glyphs at.
  int cx0, cx1, cy0, cy1;
  const FrameBuffer& fb = Graphics::Target();
  Span(rect.x, rect.width, fb.width(), cx0, cx1);
  Span(rect.y, rect.height, fb.height(), cy0, cy1);
  const int left = Whole(rect.x);
  int top = Whole(rect.y);
  Walk(
      text,
      [&](const std::uint8_t* cols, int column) {
        if (static_cast<long long>(column) * kCellWidth * s > 2000000 || top > cy1) return;
        const int gx = left + column * kCellWidth * s;
        if (gx > cx1) return;
        for (int c = 0; c < 5; ++c)
          for (int r = 0; r < 7; ++r)
            if (cols[c] & (1u << r)) {
              const int px = gx + c * s;
              const int py = top + r * s;
              FillPixels(std::max(px, cx0), std::max(py, cy0), std::min(px + s - 1, cx1), std::min(py + s - 1, cy1), colour);
            }
      },
      [&] { top = std::min(top + kCellHeight * s, 2000000); });
}

int Overlay::TextWidth(std::string_view text, int fontSize) {
  const int s = Scale(std::max(fontSize, 1));
  int widest = 0;
  int line = 0;
  Walk(
      text, [&](const std::uint8_t*, int column) { line = column + 1; widest = std::max(widest, line); },
      [&] { line = 0; });
  return static_cast<int>(std::min<long long>(static_cast<long long>(widest) * kCellWidth * s, 2147483647LL));
}

}  // namespace engine
