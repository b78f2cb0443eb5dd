#pragma once
// The boot configuration object "KV": a built-in template whose named-node table carries the
// boot text assets ("GlobalProto", "Version", the core-script list).

#include <string>

// The text of the text asset under `key`; throws std::runtime_error naming what is missing.
std::string ReadKVText(const std::string& key);
