#pragma once
// Images in memory: 24-bit RGB or 32-bit RGBA pixels, rows from the bottom up (pixel (0, 0) is
// the bottom left, as screen coordinates are), one level (no mipmaps). Screenshots are RGB24;
// images the 2D canvas draws may be either.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/object.h"

namespace engine {

struct Color32 {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Color32&, const Color32&) = default;
};

enum class TextureFormat { RGB24, RGBA32 };

class Texture2D : public Object {
public:
  // Largest side and pixel count a texture may have.
  static constexpr int kMaxSide = 16384;
  static constexpr std::int64_t kMaxPixels = 64LL * 1024 * 1024;

  // A size outside 1..kMaxSide per side or above kMaxPixels in all is refused with an error
  // line and null.
  static std::shared_ptr<Texture2D> Create(int width, int height, TextureFormat format = TextureFormat::RGBA32);

  const char* TypeName() const override { return "Texture2D"; }
  int width() const { return width_; }
  int height() const { return height_; }
  TextureFormat format() const { return format_; }
  int bytesPerPixel() const { return format_ == TextureFormat::RGB24 ? 3 : 4; }
  int mipmapCount() const { return 1; }

  // Outside the image: GetPixel answers transparent black and SetPixel does nothing. An RGB24
  // texture reads alpha 255 and drops the alpha written.
  Color32 GetPixel(int x, int y) const;
  void SetPixel(int x, int y, Color32 color);
  void Fill(Color32 color);

  // Rows from the bottom up, bytesPerPixel() bytes a pixel, no padding.
  const std::vector<std::uint8_t>& data() const { return data_; }
  std::vector<std::uint8_t>& data() { return data_; }

  Texture2D(int width, int height, TextureFormat format);  // use Create

private:
  int width_;
  int height_;
  TextureFormat format_;
  std::vector<std::uint8_t> data_;
};

}  // namespace engine
