/*
 * Translates layer numbers to names and back through one process-wide table of 32 strings.
 * Lookups, mask building and renaming all go through that table, so a rename is seen by the next
 * call.
 */
#include "engine/core/layers.h"

#include <array>

namespace engine {
namespace {
std::array<std::string, 32>& Names() {
  static std::array<std::string, 32> names = [] {
    std::array<std::string, 32> n;
    n[0] = "Default";
    n[1] = "TransparentFX";
    n[2] = "Ignore Raycast";
    n[4] = "Water";
    n[5] = "UI";
    return n;
  }();
  return names;
}
}  // namespace

int LayerMask::NameToLayer(std::string_view name) {
  // Unnamed slots hold empty text, so without this test an empty name would match the first of
  // them, such as 3.
  if (name.empty()) return -1;
  const auto& names = Names();
  // Names may repeat; the lowest index wins.
  for (int i = 0; i < 32; ++i)
    if (names[static_cast<std::size_t>(i)] == name) return i;
  return -1;
}

std::string LayerMask::LayerToName(int layer) {
  if (layer < 0 || layer > 31) return {};
  return Names()[static_cast<std::size_t>(layer)];
}

std::int32_t LayerMask::GetMask(std::initializer_list<std::string_view> names) {
  // Unsigned, so layer 31 can take the top bit; the returned value is then negative. "Default"
  // with "UI" gives 1 | 32 = 33.
  std::uint32_t mask = 0;
  for (std::string_view n : names)
    if (int layer = NameToLayer(n); layer >= 0) mask |= 1u << layer;
  return static_cast<std::int32_t>(mask);
}

bool LayerMask::SetLayerName(int layer, std::string name) {
  if (layer < 0 || layer > 31) return false;
  Names()[static_cast<std::size_t>(layer)] = std::move(name);
  return true;
}

void LayerMask::ResetNames() {
  auto& names = Names();
  for (auto& n : names) n.clear();
  names[0] = "Default";
  names[1] = "TransparentFX";
  names[2] = "Ignore Raycast";
  names[4] = "Water";
  names[5] = "UI";
}

}  // namespace engine
