#pragma once
// The bundle file: a plain header, then the body sealed with AES-128-GCM under the build's
// 16-character bundle key. The header is authenticated with the body, so any changed byte,
// a wrong key or a cut file opens as "no bundle". See docs/formats.md.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

using Bytes = std::vector<std::uint8_t>;

// One entry of a bundle's ordered asset table.
struct AssetRecord {
  std::string path;  // authoring path, kept for tools and editors
  std::string name;  // the asset's object name
  std::string type;  // registered asset type ("GameObject", "TextAsset", ...)
  Bytes payload;     // type-specific content
};

struct BundleContents {
  bool isScene = false;
  std::vector<AssetRecord> assets;  // in bundle order
};

struct BundleFileFormat {
  static constexpr char kMagic[4] = {'G', 'A', 'B', 'F'};
  static constexpr std::uint16_t kVersion = 1;
  static constexpr std::uint16_t kFlagScene = 1;
  static constexpr std::size_t kNonceSize = 12;
  static constexpr std::size_t kTagSize = 16;
  static constexpr std::size_t kHeaderSize = 4 + 2 + 2 + kNonceSize + kTagSize;
  static constexpr std::size_t kKeySize = 16;
};

// Seals contents into a bundle file image. The key must be 16 characters; a random nonce is
// drawn for every call. Throws std::invalid_argument on a bad key.
Bytes EncodeBundle(const BundleContents& contents, const std::string& key);

// Opens a bundle file image. Any failure (short file, bad magic or version, wrong key, damaged
// byte, malformed table) gives nullopt and a reason in *error.
std::optional<BundleContents> DecodeBundle(const Bytes& file, const std::string& key, std::string* error = nullptr);
// The same, opening the image in place (its buffer is taken and released).
std::optional<BundleContents> DecodeBundle(Bytes&& file, const std::string& key, std::string* error = nullptr);

// Whole-file read (engine::ReadWholeFile); nullopt when the path is not a regular file or cannot
// be read.
std::optional<Bytes> ReadFileBytes(const std::string& path);

}  // namespace engine
