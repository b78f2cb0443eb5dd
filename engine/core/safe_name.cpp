/*
 * Turns text into a '/'-separated relative name or a fault, and joins names to folders. Both
 * yes/no checks use NormalizeRelativeName with ".." refused. The work is purely on text and never
 * looks at the file system.
 */
#include "engine/core/safe_name.h"

#include <vector>

namespace engine {

const char* DescribeNameFault(NameFault fault) {
  switch (fault) {
    case NameFault::kNone: return "";
    case NameFault::kEmpty: return "empty name";
    case NameFault::kNul: return "NUL byte in name";
    case NameFault::kAbsolute: return "absolute name";
    case NameFault::kColon: return "':' in name";
    case NameFault::kParent: return "\"..\" segment";
  }
  return "";
}

// "a\\b/./c" written with one backslash becomes "a/b/c". With kFold, "a/../b" becomes "b", while
// "../b" is refused because nothing is left to take back.
NormalName NormalizeRelativeName(std::string_view text, ParentSegments parents) {
  auto refuse = [](NameFault fault) { return NormalName{{}, fault}; };
  if (text.empty()) return refuse(NameFault::kEmpty);
  // C file functions stop at the first NUL, so they would open a different name from the one
  // checked here.
  if (text.find('\0') != std::string_view::npos) return refuse(NameFault::kNul);
  if (text.front() == '/' || text.front() == '\\') return refuse(NameFault::kAbsolute);
  if (text.find(':') != std::string_view::npos) return refuse(NameFault::kColon);

  std::vector<std::string_view> kept;
  std::size_t start = 0;
  // The last segment sets start to size + 1, which ends the loop. A trailing separator gives one
  // more pass with an empty segment.
  while (start <= text.size()) {
    std::size_t cut = text.find_first_of("/\\", start);
    if (cut == std::string_view::npos) cut = text.size();
    const std::string_view segment = text.substr(start, cut - start);
    start = cut + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (parents == ParentSegments::kRefuse || kept.empty()) return refuse(NameFault::kParent);
      kept.pop_back();
      continue;
    }
    kept.push_back(segment);
  }
  // Reached by "." or, when folding, by "a/..", where no segment remains.
  if (kept.empty()) return refuse(NameFault::kEmpty);
  NormalName out;
  for (std::string_view segment : kept) {
    if (!out.name.empty()) out.name += '/';
    out.name += segment;
  }
  return out;
}

bool IsSafeRelativeName(std::string_view text) { return static_cast<bool>(NormalizeRelativeName(text)); }

bool IsPlainRelativeName(std::string_view text) {
  NormalName normal = NormalizeRelativeName(text);
  // "a//b" passes the rule but normalizes to "a/b", so it is not plain.
  return normal && normal.name == text;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (name.empty()) return std::string(folder);
  std::string out(folder);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  // The folder "/" keeps its slash above, so joining it with "x" gives "/x".
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace engine
