#pragma once
// Timer keys of the projectile's timed flights (the name hash of the operation, so starting one
// again replaces the running one), shared by the projectile's step and its flights.

#include <cstdint>

#include "engine/core/hash.h"

namespace flightkeys {

inline constexpr std::int32_t kCurveKey = engine::StringToHash("curve");
inline constexpr std::int32_t kWanderKey = engine::StringToHash("random_move");
inline constexpr std::int32_t kMoveLineKey = engine::StringToHash("MoveLine");
inline constexpr std::int32_t kMoveToTargetKey = engine::StringToHash("move_to_target");
inline constexpr float kRadToDeg = 57.29577951308232f;

}  // namespace flightkeys
