#pragma once
// Layer names (0 to 31). The built-in ones are "Default" 0, "TransparentFX" 1,
// "Ignore Raycast" 2, "Water" 4 and "UI" 5; a project names the others.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace engine {

class LayerMask {
public:
  // -1 for an unknown name.
  static int NameToLayer(std::string_view name);
  // Empty text for an unnamed layer or an index out of range.
  static std::string LayerToName(int layer);
  // Bit mask of the named layers; unknown names are left out.
  static std::int32_t GetMask(std::initializer_list<std::string_view> names);
  // Names a layer 0-31 (an empty name clears it); false for an index out of range.
  static bool SetLayerName(int layer, std::string name);
  static void ResetNames();
};

}  // namespace engine
