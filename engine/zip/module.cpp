/*
 * Hands out one shared static record named zip, its pointers null.
 */
#include "engine/zip/module.h"

namespace engine {

const EngineModule& ZipModule() {
  static const EngineModule module{"zip", nullptr, nullptr, nullptr};
  return module;
}

}  // namespace engine
