#pragma once
// A file request that the main thread waits for. Only start-up and the game start use it (the
// script archive and the binding layer's core scripts), where blocking the frame is acceptable.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The bytes behind the address, or none when the request reports a network or HTTP error.
std::optional<std::vector<std::uint8_t>> FetchFileBlocking(const std::string& url);
