/*
 * Holds pixels in one tightly packed byte array whose size is fixed by the dimensions and format.
 * Create checks the size before constructing, and the pixel methods share one row-by-row offset
 * formula.
 */
#include "engine/render/texture.h"

#include <string>

#include "engine/core/log.h"

namespace engine {

std::shared_ptr<Texture2D> Texture2D::Create(int width, int height, TextureFormat format) {
  // The product is taken in 64 bits so it cannot overflow. 16384 x 4096 is exactly kMaxPixels and
  // passes; 16384 x 4097 is refused.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      static_cast<std::int64_t>(width) * height > kMaxPixels) {
    Debug::LogError("Texture2D: " + std::to_string(width) + " x " + std::to_string(height) +
                    " is not a texture size (1 to " + std::to_string(kMaxSide) + " a side)");
    return nullptr;
  }
  return std::make_shared<Texture2D>(width, height, format);
}

Texture2D::Texture2D(int width, int height, TextureFormat format)
    : Object("Texture2D"), width_(width), height_(height), format_(format) {
  data_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(bytesPerPixel()), 0);
  // RGBA32 starts as opaque black; the zero bytes alone would be transparent.
  if (format_ == TextureFormat::RGBA32) Fill(Color32{0, 0, 0, 255});
}

Color32 Texture2D::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color32{0, 0, 0, 0};
  // In an RGB24 image 10 wide, pixel (3, 2) starts at byte (2 * 10 + 3) * 3 = 69.
  const std::uint8_t* p = &data_[(static_cast<std::size_t>(y) * width_ + x) * bytesPerPixel()];
  return Color32{p[0], p[1], p[2], format_ == TextureFormat::RGBA32 ? p[3] : std::uint8_t{255}};
}

void Texture2D::SetPixel(int x, int y, Color32 c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  std::uint8_t* p = &data_[(static_cast<std::size_t>(y) * width_ + x) * bytesPerPixel()];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  if (format_ == TextureFormat::RGBA32) p[3] = c.a;
}

void Texture2D::Fill(Color32 c) {
  const int bpp = bytesPerPixel();
  for (std::size_t i = 0; i + static_cast<std::size_t>(bpp) <= data_.size(); i += static_cast<std::size_t>(bpp)) {
    data_[i] = c.r;
    data_[i + 1] = c.g;
    data_[i + 2] = c.b;
    if (bpp == 4) data_[i + 3] = c.a;
  }
}

}  // namespace engine
