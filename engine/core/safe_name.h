#pragma once
// Relative names from outside input (scripts, archives, scene and bundle names) and joining them
// to folders. Every check of "may this text name something inside a folder" goes through
// NormalizeRelativeName, so the rule is written and tested once.
//
// The rule: a name is relative and stays inside its folder. Refused: the empty name, a NUL byte,
// a leading separator (absolute), a ':' anywhere (a drive letter such as "C:x" or a stream name),
// and a ".." segment (or, when folded, one that climbs above the start). '\\' separates like '/';
// "." and empty segments are dropped. The normal form is '/'-separated with none of those left.

#include <string>
#include <string_view>

namespace engine {

enum class NameFault { kNone, kEmpty, kNul, kAbsolute, kColon, kParent };

// A short reason for the log ("absolute name", "\"..\" segment", ...); "" for kNone.
const char* DescribeNameFault(NameFault fault);

// What a ".." segment does: refuse the name, or take back the segment before it (refused only
// when nothing is left to take back).
enum class ParentSegments { kRefuse, kFold };

struct NormalName {
  std::string name;  // the normal form; empty when refused
  NameFault fault = NameFault::kNone;
  explicit operator bool() const { return fault == NameFault::kNone; }
};

NormalName NormalizeRelativeName(std::string_view text, ParentSegments parents = ParentSegments::kRefuse);

// The name passes the rule (spelled in any way the rule accepts).
bool IsSafeRelativeName(std::string_view text);
// The name passes the rule and is already its normal form: no '\\', no ".", empty or trailing
// segment. For names that are also keys (scripts, scenes, bundles), where two spellings of one
// file must not exist.
bool IsPlainRelativeName(std::string_view text);

// folder + "/" + name with exactly one '/' between them; either part alone when the other is
// empty. A trailing '/' of the name is kept.
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace engine
