#pragma once
// A curve asset: keyframes with tangents, evaluated by cubic Hermite interpolation and clamped
// to the first and last key outside their range. A key whose out tangent, or whose next key's
// in tangent, is infinite holds its value up to the next key (a step).
//
// The same asset may carry a flight record: a per-axis rate and three axis curves (the game's
// `Config.AnimationCurve`: `type`, `rate`, `curveX`, `curveY`, `curveZ`); an absent axis curve
// evaluates to 0.

#include <memory>
#include <vector>

#include "engine/core/math.h"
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

  // The flight record. `type` is kept for the content (0 NONE, 1 AUTORATE) and read by nobody.
  int type = 0;
  Vector3 rate{1.0f, 1.0f, 1.0f};
  std::shared_ptr<const AnimationCurve> curveX, curveY, curveZ;
  // The axis curve's value at time (0 without that curve).
  static float EvaluateAxis(const std::shared_ptr<const AnimationCurve>& axis, float time) {
    return axis ? axis->Evaluate(time) : 0.0f;
  }

private:
  std::vector<Keyframe> keys_;  // sorted by time
};

}  // namespace engine
