/*
 * Cuts slash-separated paths into segments, turns text into bytes, decodes hex and fills numbered
 * placeholders. The path functions share Split, except GetSplitAB, which needs only the first
 * slash. The functions keep no state, and malformed input is reported by exceptions.
 */
#include "host/StringHelper.h"

#include <stdexcept>

namespace {

// Gives one part more than there are separators, keeping empty ones: "a//b" gives "a", "" and "b".
// Empty text gives one empty part, so the result is never empty.
std::vector<std::string> Split(std::string_view text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t pos = text.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::uint8_t> Bytes(std::string_view str) { return {str.begin(), str.end()}; }

}  // namespace

// Without a slash find returns npos, and substr then takes the whole text.
std::string StringHelper::GetSplitAB(std::string_view text) { return std::string(text.substr(0, text.find('/'))); }

std::vector<std::string> StringHelper::StringToSplit(std::string_view text) {
  std::vector<std::string> parts = Split(text, '/');
  // Valid for any input because Split returns at least one part.
  parts.erase(parts.begin());
  return parts;
}

std::string StringHelper::GetMapSplitAB(std::string_view text) {
  std::vector<std::string> parts = Split(text, '/');
  if (parts.size() < 2) throw std::out_of_range("map path needs two segments: " + std::string(text));
  return parts[0] + "/" + parts[1];
}

std::vector<std::string> StringHelper::GetMapSplitName(std::string_view text) {
  std::vector<std::string> parts = Split(text, '/');
  if (parts.size() < 3) throw std::out_of_range("map path needs three segments: " + std::string(text));
  return {parts[2]};
}

std::vector<std::uint8_t> StringHelper::ToBytes(std::string_view str) { return Bytes(str); }
std::vector<std::uint8_t> StringHelper::ToByteArray(std::string_view str) { return Bytes(str); }
std::vector<std::uint8_t> StringHelper::ToUtf8(std::string_view str) { return Bytes(str); }

std::vector<std::uint8_t> StringHelper::HexToBytes(std::string_view hexString) {
  if (hexString.size() % 2 != 0) {
    throw std::invalid_argument("The binary key cannot have an odd number of digits: " + std::string(hexString));
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hexString.size() / 2);
  for (std::size_t i = 0; i < hexString.size(); i += 2) {
    int hi = HexValue(hexString[i]);
    int lo = HexValue(hexString[i + 1]);
    if (hi < 0 || lo < 0) {
      throw std::invalid_argument("Could not find any recognizable digits: " + std::string(hexString.substr(i, 2)));
    }
    // Both digits are in 0 to 15 here, so the value fits a byte: "1f" gives 1 * 16 + 15 = 31.
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

// Scans once from left to right: "{1}-{{" with arguments "a" and "b" gives "b-{". A single "}"
// outside a placeholder is an error.
std::string StringHelper::FmtTexts(std::string_view text, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '}') {
      if (i + 1 < text.size() && text[i + 1] == '}') {
        out += '}';
        ++i;
        continue;
      }
      throw std::invalid_argument("Input string was not in a correct format.");
    }
    if (c != '{') {
      out += c;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    std::size_t close = text.find('}', i);
    // A missing "}" leaves inner empty, so it is refused by the same test as "{}".
    std::string_view inner = close == std::string_view::npos ? std::string_view() : text.substr(i + 1, close - i - 1);
    // Nine digits at most keep index no higher than 999999999, so the sum below cannot overflow.
    if (inner.empty() || inner.size() > 9) throw std::invalid_argument("Input string was not in a correct format.");
    std::size_t index = 0;
    for (char d : inner) {
      if (d < '0' || d > '9') throw std::invalid_argument("Input string was not in a correct format.");
      index = index * 10 + static_cast<std::size_t>(d - '0');
    }
    if (index >= args.size()) {
      throw std::invalid_argument("Index (zero based) must be greater than or equal to zero and less than the size of the argument list.");
    }
    // The argument is added as it is and not scanned again, so braces inside it stay literal.
    out += args[index];
    // Stops on the closing brace; the loop's own increment then steps past it.
    i = close;
  }
  return out;
}
