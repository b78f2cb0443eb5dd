#pragma once
// Drawing in screen space over the 3D pass, for the UI toolkit (images and coloured quads) and
// for the immediate-mode overlay (labels). Rectangles are in pixels with the origin at the top
// left of the screen and y growing downwards, as UI layouts are given.
//
// Drawers are callbacks run each time a frame is drawn (engine/render/raster.h): first every
// Canvas drawer, then every Overlay drawer, each list in the order added; a drawer paints with
// the calls below. Drawers stay across the engine's reset, like frame stages: whoever adds one
// removes it by its token (a behaviour in OnDestroy). Painting outside a drawer paints the frame
// buffer as it is, and the next drawn frame covers it.

#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace engine {

struct ScreenRect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

class Canvas {
public:
  static std::uint64_t AddDrawer(std::function<void()> draw);
  static void RemoveDrawer(std::uint64_t token);

  // Colours are linear 0..1 with alpha; alpha blends over what is below. A pixel is painted
  // when its centre lies inside the rectangle; rectangles that are empty or not finite paint
  // nothing.
  static void FillRect(const ScreenRect& rect, const Vector4& colour);
  // The source region of the texture (pixels, origin top left; clamped to the texture) stretched
  // over rect, nearest texel, times tint, blended by the texel's alpha times the tint's.
  static void DrawTexture(const ScreenRect& rect, const Texture2D& texture, const ScreenRect& source,
                          const Vector4& tint = Vector4(1.0f));
  // The whole texture.
  static void DrawTexture(const ScreenRect& rect, const Texture2D& texture, const Vector4& tint = Vector4(1.0f));
};

// The immediate-mode overlay, drawn after the canvas.
class Overlay {
public:
  static std::uint64_t AddDrawer(std::function<void()> draw);
  static void RemoveDrawer(std::uint64_t token);

  // Text from the rectangle's top left corner in the built-in 5 x 7 pixel font, each glyph
  // fontSize pixels high (a cell of 6 x 8 font pixels, scaled by fontSize / 8 rounded, from 1 to
  // 65536); "\n" starts a new line; what falls outside the rectangle is cut; no background.
  // Characters outside printable ASCII show as a hollow box (one per UTF-8 sequence). A font
  // size below 1 is refused with an error line.
  static void Label(const ScreenRect& rect, std::string_view text, int fontSize, const Vector4& colour);
  // The width in pixels of the longest line of text at that size (at most INT_MAX).
  static int TextWidth(std::string_view text, int fontSize);
};

namespace detail {
// The raster's frame: every Canvas drawer, then every Overlay drawer.
void RunCanvasDrawers();
}  // namespace detail

}  // namespace engine
