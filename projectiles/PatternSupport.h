#pragma once
// Small helpers shared by the projectile's patterns, beams and chains.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/math.h"

namespace engine {
class AnimationCurve;
class GameObject;
}  // namespace engine

namespace patterns {

// A fresh 32-bit timer key (never the same twice in a process, spread like a new identifier's
// hash), so any number of timers keyed this way run side by side.
std::int32_t FreshTimerKey();

// The model's own flight curve: the first object of its RefObject list when that is a curve
// asset; null otherwise.
std::shared_ptr<const engine::AnimationCurve> OwnCurve(const engine::GameObject* model);

// The engine's vector text form, "(x.xx, y.yy, z.zz)".
std::string VectorText(const engine::Vector3& v);

inline bool Finite(const engine::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
inline bool IsZero(const engine::Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
// The point on the ground (height 0).
inline engine::Vector3 Projection(const engine::Vector3& v) { return engine::Vector3(v.x, 0.0f, v.z); }
// The horizontal direction from a to b (zero when they stand on the same vertical).
inline engine::Vector3 HorizontalDir(const engine::Vector3& a, const engine::Vector3& b) {
  return engine::math::Normalize(Projection(b) - Projection(a));
}

inline constexpr float kPi = 3.14159265358979f;
inline constexpr float kDegToRad = kPi / 180.0f;

}  // namespace patterns

namespace engine {
class Transform;
}

namespace patterns {

// The node under `key` in the model's named-node table; null without a table or entry.
engine::Transform* NamedNode(const engine::GameObject* model, const std::string& key);

}  // namespace patterns
