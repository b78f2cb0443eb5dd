#pragma once
// The engine's seedable random source (one shared state, main thread only).

#include <cstdint>

#include "engine/core/math.h"

namespace engine {

class Random {
public:
  // Restarts the sequence; the same seed gives the same sequence.
  static void InitState(std::int32_t seed);
  // Integer in [min, max) ; min when max <= min.
  static int Range(int min, int max);
  // Float in [min, max] (both ends included); the ends may be given in either order.
  static float Range(float min, float max);
  // Float in [0, 1], both ends included.
  static float value();
  // A point inside (or on) the unit sphere / circle, a point on the unit sphere.
  static Vector3 insideUnitSphere();
  static Vector2 insideUnitCircle();
  static Vector3 onUnitSphere();

  // Raw 32-bit draw (xorshift128).
  static std::uint32_t NextUInt();
};

}  // namespace engine
