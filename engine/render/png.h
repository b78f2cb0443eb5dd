#pragma once
// PNG files of textures, through libpng. Written rows run top down, as PNG stores them: pixel
// (0, 0) of the texture (bottom left) is the first pixel of the last row.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "engine/render/texture.h"

namespace engine::png {

// The PNG bytes of an RGB24 or RGBA32 texture (8 bits a channel); empty on a libpng failure
// (error line).
std::vector<std::uint8_t> Encode(const Texture2D& texture);

// Writes the texture to path, replacing a file there: written beside it under a temporary name
// and moved into place, so a failed write leaves no half file. False with an error line on
// failure.
bool WriteFile(const std::filesystem::path& path, const Texture2D& texture);

// Reads PNG bytes into an RGBA32 texture (RGB24 when the image has no alpha). Damaged data, an
// image larger than Texture2D's limits, or more than kMaxFileBytes give an error line and null.
inline constexpr std::size_t kMaxFileBytes = 256u * 1024u * 1024u;
std::shared_ptr<Texture2D> Decode(std::span<const std::uint8_t> bytes);
std::shared_ptr<Texture2D> ReadFile(const std::filesystem::path& path);

}  // namespace engine::png
