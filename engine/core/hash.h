#pragma once
// The engine's stable 32-bit name hash (keys animator states and parameters, tags, timers).
// FNV-1a over the UTF-8 bytes; the same text gives the same value in every run.

#include <cstdint>
#include <string_view>

namespace engine {

constexpr std::uint32_t Fnv1a32(std::string_view text) {
  std::uint32_t h = 2166136261u;
  for (char c : text) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

// The hash as the signed 32-bit value that scripts and animator keys use.
constexpr std::int32_t StringToHash(std::string_view name) {
  return static_cast<std::int32_t>(Fnv1a32(name));
}

}  // namespace engine
