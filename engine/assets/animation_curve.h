#pragma once
// A curve asset: keyframes with tangents, evaluated by cubic Hermite interpolation and clamped
// to the first and last key outside their range.

#include <vector>

#include "engine/core/object.h"

namespace engine {

struct Keyframe {
  float time = 0;
  float value = 0;
  float inTangent = 0;
  float outTangent = 0;
};

class AnimationCurve : public Object {
public:
  AnimationCurve() = default;
  explicit AnimationCurve(std::vector<Keyframe> keys);
  const char* TypeName() const override { return "AnimationCurve"; }

  const std::vector<Keyframe>& keys() const { return keys_; }
  int length() const { return static_cast<int>(keys_.size()); }
  // 0 for a curve without keys.
  float Evaluate(float time) const;

private:
  std::vector<Keyframe> keys_;  // sorted by time
};

}  // namespace engine
