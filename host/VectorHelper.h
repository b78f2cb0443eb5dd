#pragma once
// Scripts pass positions as separate numbers; these turn them into vectors.

#include "engine/core/math.h"

class VectorHelper {
public:
  // Stores the numbers in the shared scratch vector and returns a copy of it.
  static engine::Vector3 ToVector3(float x, float y, float z);
  static engine::Vector2 ToVector2(float x, float y);

private:
  static inline engine::Vector3 scratch3_{0.0f, 0.0f, 0.0f};
  static inline engine::Vector2 scratch2_{0.0f, 0.0f};
};
