#pragma once
// The nesting limit of JSON read from outside input (records, preferences, bundle payloads).
// The parser itself is not recursive, but copying, writing and walking a tree are: a file nested
// deeper than the limit is refused before it is parsed, with the reason
// "JSON nested deeper than 1536 levels". Node trees need about two levels per node, so the
// limit sits above three times the node-tree depth limit (kMaxNodeTreeDepth, 512).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace engine {

inline constexpr std::size_t kMaxJsonDepth = 1536;

// Whether the text nests arrays and objects no deeper than limit (strings and their escapes are
// skipped; the text need not be valid JSON). A linear scan without allocation.
inline bool JsonWithinDepth(std::string_view text, std::size_t limit = kMaxJsonDepth, std::string* why = nullptr) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) {
        if (why != nullptr) *why = "JSON nested deeper than " + std::to_string(limit) + " levels";
        return false;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

inline bool JsonWithinDepth(std::span<const std::uint8_t> bytes, std::size_t limit = kMaxJsonDepth,
                            std::string* why = nullptr) {
  return JsonWithinDepth(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), limit, why);
}

}  // namespace engine
