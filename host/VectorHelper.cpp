/*
 * Packs floats into a static scratch vector, overwritten by each call, and returns a copy.
 */
#include "host/VectorHelper.h"

engine::Vector3 VectorHelper::ToVector3(float x, float y, float z) {
  scratch3_ = engine::Vector3(x, y, z);
  return scratch3_;
}

engine::Vector2 VectorHelper::ToVector2(float x, float y) {
  scratch2_ = engine::Vector2(x, y);
  return scratch2_;
}
