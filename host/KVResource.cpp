#include "host/KVResource.h"

#include <stdexcept>

std::string ReadKVText(const std::string& key) {
  // Built-in resources arrive with the asset layer's resource folder.
  throw std::runtime_error("resource KV not found (key " + key + ")");
}
