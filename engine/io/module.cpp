/*
 * Describes the io module by name alone, its other entries null.
 */
#include "engine/io/module.h"

namespace engine {

const EngineModule& IoModule() {
  static const EngineModule module{"io", nullptr, nullptr, nullptr};
  return module;
}

}  // namespace engine
