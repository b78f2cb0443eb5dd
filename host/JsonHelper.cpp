/*
 * Parses JSON text into an ordered tree, turning parser exceptions into the helper's own Error,
 * and separately pretty-prints text in one pass over its characters.
 */
#include "host/JsonHelper.h"

#include "engine/core/json_depth.h"

namespace {

// The check matters for unbalanced input: a lone "}" brings level to -1, which gives zero units
// and no indent.
void AppendIndent(std::string& out, int level) {
  int units = level + 1;
  if (units > 0) out.append(static_cast<std::size_t>(units) * 4, ' ');
}

}  // namespace

JsonHelper::Dynamic JsonHelper::FromJson(std::string_view str) {
  // Outside input: a tree nested deeper than the limit would overflow the stack when copied.
  if (std::string why; !engine::JsonWithinDepth(str, engine::kMaxJsonDepth, &why)) {
    throw Error("JSON parse failed: " + why);
  }
  try {
    return Dynamic::parse(str.begin(), str.end());
  } catch (const nlohmann::json::exception& e) {
    throw Error(std::string("JSON parse failed: ") + e.what());
  }
}

std::string JsonHelper::FormatJson(std::string_view json) {
  std::string out;
  out.reserve(json.size() * 2);
  int level = 0;
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (c == '"') {
      out += c;
      if (i > 0 && json[i - 1] != '\\') inString = !inString;
      continue;
    }
    if (inString) {
      out += c;
      continue;
    }
    switch (c) {
      // Outside strings the old layout is dropped, since the cases below write their own line
      // breaks and spaces.
      case '\t':
      case '\n':
      case ' ':
        break;
      case '{':
      case '[':
        out += c;
        out += '\n';
        // For {"a":1} the member line gets 8 spaces (level 1, two units) and the closing brace 4
        // (level 0, one unit).
        AppendIndent(out, level + 1);
        ++level;
        break;
      case '}':
      case ']':
        --level;
        out += '\n';
        AppendIndent(out, level);
        out += c;
        break;
      case ',':
        out += ",\n";
        AppendIndent(out, level);
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}
