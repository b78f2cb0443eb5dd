#pragma once
// The software rasteriser: the frame the screen shows, drawn as
//   1 the clear, in the main camera's background colour (black without a main camera),
//   2 the 3D pass: every enabled renderer on an active object that the main camera sees, flat
//     shaded in its material's colour ("_Color", else "_BaseColor", else light grey) with a
//     depth buffer: a MeshRenderer with a mesh draws its triangles (both sides), any other
//     renderer the box of its local bounds (front faces; zero bounds draw nothing); trails and
//     particles are not drawn,
//   3 the 2D canvas drawers (engine/render/canvas.h: images and quads in screen space),
//   4 the overlay drawers (labels, engine/render/canvas.h).
// The frame buffer is Screen's size. A frame is drawn in the render stage when drawEveryFrame is
// on (for a player that shows every frame), and otherwise the first time it is read in a frame (a screenshot
// at the end of the frame): the headless tests pay for pixels only when they look at them.

#include <cstdint>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace engine {

class Camera;

// Colour (RGBA8, packed r | g << 8 | b << 16 | a << 24) and depth of each pixel, rows from the
// bottom up.
class FrameBuffer {
public:
  int width() const { return width_; }
  int height() const { return height_; }
  void Resize(int width, int height);
  void Clear(Color32 color);
  // Outside the buffer: transparent black.
  Color32 GetPixel(int x, int y) const;
  std::uint32_t* color() { return color_.data(); }
  const std::uint32_t* color() const { return color_.data(); }
  float* depth() { return depth_.data(); }
  std::size_t colorBytes() const { return color_.size() * sizeof(std::uint32_t); }

  static std::uint32_t Pack(Color32 c) {
    return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | std::uint32_t{c.a} << 24;
  }
  static Color32 Unpack(std::uint32_t v) {
    return Color32{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                   static_cast<std::uint8_t>(v >> 24)};
  }

private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> color_;
  std::vector<float> depth_;
};

class Graphics {
public:
  // Draw in every render stage (off after reset).
  static bool drawEveryFrame();
  static void set_drawEveryFrame(bool on);

  // The frame as drawn for the current frame (Time::frameCount): drawn now when it was not yet.
  // Between frames that is the last frame's picture, until DrawFrame or the next frame.
  static const FrameBuffer& CurrentFrame();
  // Draws the frame again now, whatever was drawn before. Asked for from a drawer (directly or
  // by reading the frame), the frame is answered as it stands, not drawn again.
  static void DrawFrame();
  // The buffer being drawn (the canvas paints into it); no drawing.
  static FrameBuffer& Target();
  // Frames drawn since reset.
  static int framesDrawn();

  // Engine internal: the render stage.
  static void RenderStage();
  static void Reset();
};

// Linear 0..1 colour to 8 bits a channel, clamped.
Color32 ToColor32(const Vector4& color);

}  // namespace engine
