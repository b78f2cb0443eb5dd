#pragma once
// Text helpers: model-path splitting ("Bundle/key/key"), map paths ("folder/Bundle/key"),
// encodings, hex keys and numbered-placeholder formatting.

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class StringHelper {
public:
  // The first "/" segment (the logical bundle name of a model path).
  static std::string GetSplitAB(std::string_view text);
  // The segments after the first, in order; empty for a text without "/". Empty segments stay.
  static std::vector<std::string> StringToSplit(std::string_view text);
  // The first two segments joined by "/"; throws std::out_of_range with fewer than two.
  static std::string GetMapSplitAB(std::string_view text);
  // A one-element list holding the third segment; throws std::out_of_range with fewer than three.
  static std::vector<std::string> GetMapSplitName(std::string_view text);

  // Texts are UTF-8 throughout, which is also the platform's default encoding.
  static std::vector<std::uint8_t> ToBytes(std::string_view str);
  static std::vector<std::uint8_t> ToByteArray(std::string_view str);
  static std::vector<std::uint8_t> ToUtf8(std::string_view str);

  // Each pair of hex digits (either case) as one byte. Throws std::invalid_argument on an odd
  // count ("The binary key cannot have an odd number of digits: <text>") or a non-hex digit.
  static std::vector<std::uint8_t> HexToBytes(std::string_view hexString);

  // Composite formatting: {0}, {1}, ... replaced by the arguments' texts; "{{" and "}}" are
  // literal braces. A bad placeholder or an index without argument throws std::invalid_argument.
  static std::string FmtTexts(std::string_view text, const std::vector<std::string>& args);
  template <class... Args>
  static std::string Fmt(std::string_view text, const Args&... args) {
    return FmtTexts(text, {ToText(args)...});
  }

  // Each element's text followed by "," (a trailing comma; empty list -> empty text).
  template <class List>
  static std::string ListToString(const List& list) {
    std::string out;
    for (const auto& item : list) {
      out += ToText(item);
      out += ',';
    }
    return out;
  }

  template <class T>
  static std::string ToText(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      return value ? "True" : "False";
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      return std::string(std::string_view(value));
    } else {
      std::ostringstream s;
      s << value;
      return s.str();
    }
  }
};
