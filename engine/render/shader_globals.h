#pragma once
// Global shader values by name (the values every material sees unless it sets its own).

#include <string_view>

namespace engine {

class ShaderGlobals {
public:
  static void SetFloat(std::string_view name, float value);
  // 0 for a name never set.
  static float GetFloat(std::string_view name);
  static bool Has(std::string_view name);
  static void Reset();
};

}  // namespace engine
