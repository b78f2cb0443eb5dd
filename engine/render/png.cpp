/*
 * Converts textures to and from PNG through libpng's simplified interface, in memory or by file.
 * Textures store their bottom row first and PNG its top row first, so both directions flip the
 * rows. WriteFile builds on Encode and ReadFile on Decode, and failures are reported by an empty,
 * false or null result rather than an exception from libpng. Sizes are checked before the large
 * buffers they would require are allocated.
 */
#include "engine/render/png.h"

#include <png.h>

#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "engine/core/log.h"

namespace engine::png {

namespace {

// The texture's rows top down, as libpng's simplified interface takes them.
std::vector<std::uint8_t> TopDown(const Texture2D& t) {
  const std::size_t stride = static_cast<std::size_t>(t.width()) * static_cast<std::size_t>(t.bytesPerPixel());
  std::vector<std::uint8_t> rows(t.data().size());
  // Row y goes to height - 1 - y: in a texture 4 rows high, row 0 becomes row 3 and row 3 becomes
  // row 0.
  for (int y = 0; y < t.height(); ++y)
    std::memcpy(&rows[static_cast<std::size_t>(t.height() - 1 - y) * stride], &t.data()[static_cast<std::size_t>(y) * stride],
                stride);
  return rows;
}

}  // namespace

std::vector<std::uint8_t> Encode(const Texture2D& texture) {
  png_image image;
  // libpng requires the structure zeroed and its version set before any call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(texture.width());
  image.height = static_cast<png_uint_32>(texture.height());
  image.format = texture.format() == TextureFormat::RGB24 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  const std::vector<std::uint8_t> rows = TopDown(texture);
  png_alloc_size_t size = 0;
  // A null buffer makes libpng only report the size needed. The row stride of 0 means tightly
  // packed rows, which is how TopDown lays them out.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), 0, nullptr)) {
    Debug::LogError(std::string("PNG: cannot encode the image: ") + image.message);
    png_image_free(&image);
    return {};
  }
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rows.data(), 0, nullptr)) {
    Debug::LogError(std::string("PNG: cannot encode the image: ") + image.message);
    png_image_free(&image);
    return {};
  }
  // The second call sets size to the bytes actually written, so the vector is cut to match.
  out.resize(size);
  return out;
}

bool WriteFile(const std::filesystem::path& path, const Texture2D& texture) {
  const std::vector<std::uint8_t> bytes = Encode(texture);
  if (bytes.empty()) return false;
  // The temporary file sits in the same directory, so the rename stays within one file system and
  // replaces the target in one step.
  std::filesystem::path temp = path;
  temp += ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closed explicitly so that a failure to flush the last bytes shows in the stream's state
    // before it is tested.
    out.close();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      Debug::LogError("PNG: cannot write " + path.string());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    Debug::LogError("PNG: cannot write " + path.string() + ": " + ec.message());
    return false;
  }
  return true;
}

std::shared_ptr<Texture2D> Decode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kMaxFileBytes) {
    Debug::LogError("PNG: " + std::to_string(bytes.size()) + " bytes is not a PNG size");
    return nullptr;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // Reads only the header, which gives the dimensions to check before memory for pixels is taken.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    Debug::LogError(std::string("PNG: cannot read the image: ") + image.message);
    png_image_free(&image);
    return nullptr;
  }
  // The product is taken in 64 bits; two 32-bit sides could wrap round and pass the pixel limit.
  if (image.width > static_cast<png_uint_32>(Texture2D::kMaxSide) || image.height > static_cast<png_uint_32>(Texture2D::kMaxSide) ||
      static_cast<std::int64_t>(image.width) * image.height > Texture2D::kMaxPixels) {
    Debug::LogError("PNG: " + std::to_string(image.width) + " x " + std::to_string(image.height) + " is larger than a texture may be");
    png_image_free(&image);
    return nullptr;
  }
  // The file's own format has to be read before the next line replaces it with the wanted one.
  // libpng then converts palette, grey or 16-bit images to 8-bit RGB or RGBA while reading.
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  auto texture = Texture2D::Create(static_cast<int>(image.width), static_cast<int>(image.height),
                                   alpha ? TextureFormat::RGBA32 : TextureFormat::RGB24);
  if (!texture) {
    png_image_free(&image);
    return nullptr;
  }
  std::vector<std::uint8_t> rows(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rows.data(), 0, nullptr)) {
    Debug::LogError(std::string("PNG: cannot read the image: ") + image.message);
    png_image_free(&image);
    return nullptr;
  }
  const std::size_t stride = static_cast<std::size_t>(texture->width()) * static_cast<std::size_t>(texture->bytesPerPixel());
  // The same flip as in TopDown, now from PNG order back to bottom row first.
  for (int y = 0; y < texture->height(); ++y)
    std::memcpy(&texture->data()[static_cast<std::size_t>(y) * stride],
                &rows[static_cast<std::size_t>(texture->height() - 1 - y) * stride], stride);
  return texture;
}

std::shared_ptr<Texture2D> ReadFile(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    Debug::LogError("PNG: cannot read " + path.string() + ": " + ec.message());
    return nullptr;
  }
  // Checked here as well as in Decode, so an oversized file is refused before a buffer of its size
  // is allocated.
  if (size == 0 || size > kMaxFileBytes) {
    Debug::LogError("PNG: " + path.string() + " has " + std::to_string(size) + " bytes, not a PNG size");
    return nullptr;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A short read also fails the stream, so a file that shrank after its size was taken is not
  // decoded with a tail of zeros.
  if (!in) {
    Debug::LogError("PNG: cannot read " + path.string());
    return nullptr;
  }
  return Decode(bytes);
}

}  // namespace engine::png
