#pragma once
// The boot configuration object "KV": a built-in template whose named-node table carries the
// boot text assets ("GlobalProto", "Version", the core-script list).

#include <memory>
#include <string>

#include "engine/core/object.h"

// The text of the text asset under `key`; throws std::runtime_error naming what is missing.
std::string ReadKVText(const std::string& key);

// The built-in resource filed under `path` ("Audio/battle"), or null when the built-in bundle is
// missing or has no such asset.
std::shared_ptr<engine::Object> LoadBuiltinResource(const std::string& path);
