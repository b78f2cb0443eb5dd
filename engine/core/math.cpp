/*
 * Stateless scalar, vector, quaternion and matrix helpers over glm. Angles are degrees at the
 * interface and become radians only around the trigonometric calls. The two Normalize overloads
 * turn input too short to have a direction into a zero vector or the identity, and the rotation
 * builders test for that zero vector before they go on.
 */
#include "engine/core/math.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

namespace engine::math {

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
// Equal ends would divide by zero. A reversed range works: a = 10, b = 0, v = 2.5 gives -7.5 / -10
// = 0.75.
float InverseLerp(float a, float b, float v) { return a == b ? 0.0f : Clamp01((v - a) / (b - a)); }

float MoveTowards(float current, float target, float maxDelta) {
  // Returning the target itself prevents overshoot. A negative maxDelta moves away from the
  // target.
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + (target > current ? maxDelta : -maxDelta);
}

float Repeat(float t, float length) {
  if (length == 0.0f) return 0.0f;
  // floor rounds down, so negative input wraps upwards: -30 with length 360 gives -30 + 360 = 330.
  // The clamp absorbs rounding at the ends.
  return std::clamp(t - std::floor(t / length) * length, 0.0f, length);
}

float DeltaAngle(float current, float target) {
  // The shorter way round, above -180 and up to 180: from 350 to 10, -340 repeats to 20; from 10
  // to 350, 340 becomes -20.
  float delta = Repeat(target - current, 360.0f);
  if (delta > 180.0f) delta -= 360.0f;
  return delta;
}

bool Approximately(float a, float b) {
  // The tolerance is a millionth of the larger magnitude, so 1000 and 1000.0005 match. The tiny
  // constant takes over near zero; without it two zeros would fail the strict comparison.
  return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 1.1754944e-38f * 8.0f);
}

float Magnitude(const Vector3& v) { return std::sqrt(glm::dot(v, v)); }
float SqrMagnitude(const Vector3& v) { return glm::dot(v, v); }

Vector3 Normalize(const Vector3& v) {
  float m = Magnitude(v);
  return m > kEpsilon ? v / m : Vector3(0.0f);
}

float Distance(const Vector3& a, const Vector3& b) { return Magnitude(a - b); }
float Dot(const Vector3& a, const Vector3& b) { return glm::dot(a, b); }
Vector3 Cross(const Vector3& a, const Vector3& b) { return glm::cross(a, b); }
Vector3 Lerp(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * Clamp01(t); }
Vector3 LerpUnclamped(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }

Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDistanceDelta) {
  Vector3 diff = target - current;
  float d = Magnitude(diff);
  // The zero test matters for a negative step, which would otherwise reach the division with d at
  // 0.
  if (d <= maxDistanceDelta || d == 0.0f) return target;
  return current + diff / d * maxDistanceDelta;
}

float Angle(const Vector3& from, const Vector3& to) {
  float denom = std::sqrt(SqrMagnitude(from) * SqrMagnitude(to));
  if (denom < 1e-15f) return 0.0f;
  // Rounding can push the cosine just past 1, where acos returns NaN.
  float c = std::clamp(Dot(from, to) / denom, -1.0f, 1.0f);
  return std::acos(c) * Rad2Deg;
}

float SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis) {
  float angle = Angle(from, to);
  // The axis only picks the sign: (1,0,0) to (0,1,0) is 90 about (0,0,1) and -90 about (0,0,-1).
  return Dot(axis, Cross(from, to)) < 0.0f ? -angle : angle;
}

Vector3 Project(const Vector3& v, const Vector3& onNormal) {
  float sq = SqrMagnitude(onNormal);
  // Dividing by the squared length lets onNormal have any length: (3,4,0) on (2,0,0) is 6 / 4 =
  // 1.5 times it, so (3,0,0).
  return sq < 1e-15f ? Vector3(0.0f) : onNormal * (Dot(v, onNormal) / sq);
}

Vector3 ProjectOnPlane(const Vector3& v, const Vector3& planeNormal) { return v - Project(v, planeNormal); }

Vector3 ClampMagnitude(const Vector3& v, float maxLength) {
  // Comparing squares saves the root for vectors already short enough. (3,4,0) limited to 2
  // becomes (1.2,1.6,0).
  float sq = SqrMagnitude(v);
  if (sq > maxLength * maxLength) return v / std::sqrt(sq) * maxLength;
  return v;
}

Vector3 Scale(const Vector3& a, const Vector3& b) { return a * b; }

Quaternion AngleAxis(float degrees, const Vector3& axis) {
  Vector3 n = Normalize(axis);
  if (SqrMagnitude(n) == 0.0f) return QuaternionIdentity();
  return glm::angleAxis(degrees * Deg2Rad, n);
}

Quaternion Euler(float x, float y, float z) {
  // The rightmost factor acts first: z, then x, then y. EulerAngles takes the matrix apart in this
  // same order, so the two must change together.
  return AngleAxis(y, vec3::up) * AngleAxis(x, vec3::right) * AngleAxis(z, vec3::forward);
}

Quaternion Euler(const Vector3& degrees) { return Euler(degrees.x, degrees.y, degrees.z); }

namespace {
float Wrap360(float degrees) {
  // fmod keeps the sign, so -90 needs the added turn to become 270.
  float r = std::fmod(degrees, 360.0f);
  if (r < 0.0f) r += 360.0f;
  // A tiny negative angle would land at about 360; it reads as 0 instead.
  if (r >= 360.0f - 1e-4f) r = 0.0f;
  return r;
}
}  // namespace

Vector3 EulerAngles(const Quaternion& q) {
  // For R = Ry * Rx * Rz: R12 = -sin x, R02 = sin y cos x, R22 = cos y cos x,
  // R10 = cos x sin z, R11 = cos x cos z. glm matrices are indexed [column][row].
  glm::mat3 m = glm::mat3_cast(Normalize(q));
  // Rounding past 1 would make asin return NaN.
  float sx = std::clamp(-m[2][1], -1.0f, 1.0f);
  float x = std::asin(sx);
  float y;
  float z;
  // Beyond this, x is within about 0.26 degrees of straight up or down and cos x is too small for
  // the atan2 arguments below to be reliable.
  if (std::fabs(sx) < 0.99999f) {
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {
    // Gimbal lock: only y + z (or y - z) is defined; put it all in y.
    z = 0.0f;
    // With z at 0, R20 is -sin y and R00 is cos y.
    y = std::atan2(-m[0][2], m[0][0]);
  }
  // asin limits x to 90 either way, so other angles may come back for the same rotation:
  // Euler(120, 0, 0) reads as about (60, 180, 180).
  return {Wrap360(x * Rad2Deg), Wrap360(y * Rad2Deg), Wrap360(z * Rad2Deg)};
}

Quaternion FromToRotation(const Vector3& from, const Vector3& to) {
  Vector3 a = Normalize(from);
  Vector3 b = Normalize(to);
  if (SqrMagnitude(a) == 0.0f || SqrMagnitude(b) == 0.0f) return QuaternionIdentity();
  return glm::rotation(a, b);
}

Quaternion LookRotation(const Vector3& forward, const Vector3& up) {
  Vector3 f = Normalize(forward);
  if (SqrMagnitude(f) == 0.0f) return QuaternionIdentity();
  Vector3 r = Cross(up, f);
  // up is zero or parallel to forward and gives no right axis, so roll is left to the direct
  // rotation.
  if (SqrMagnitude(r) < 1e-12f) return FromToRotation(vec3::forward, f);
  r = Normalize(r);
  // f and r are perpendicular unit vectors, so u needs no normalizing. It replaces the given up,
  // which need not be perpendicular to forward.
  Vector3 u = Cross(f, r);
  glm::mat3 m(r, u, f);  // columns: right, up, forward
  return Normalize(glm::quat_cast(m));
}

Quaternion Inverse(const Quaternion& q) { return glm::inverse(q); }

Quaternion Normalize(const Quaternion& q) {
  float len = std::sqrt(glm::dot(q, q));
  if (len < 1e-12f) return QuaternionIdentity();
  return q / len;
}

float Dot(const Quaternion& a, const Quaternion& b) { return glm::dot(a, b); }

Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t) {
  return Normalize(glm::slerp(Normalize(a), Normalize(b), Clamp01(t)));
}

Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t) {
  t = Clamp01(t);
  // q and -q are the same rotation; flipping b blends along the shorter arc.
  Quaternion bb = Dot(a, b) < 0.0f ? -b : b;
  return Normalize(Quaternion(a.w + (bb.w - a.w) * t, a.x + (bb.x - a.x) * t, a.y + (bb.y - a.y) * t,
                              a.z + (bb.z - a.z) * t));
}

float Angle(const Quaternion& a, const Quaternion& b) {
  // The absolute value makes q and -q count as equal.
  float d = std::min(std::fabs(Dot(Normalize(a), Normalize(b))), 1.0f);
  // The dot product is the cosine of half the angle, hence the doubling. Angles below roughly 0.16
  // degrees read as 0.
  return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * Rad2Deg;
}

Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegreesDelta) {
  float angle = Angle(from, to);
  // Also keeps the division below from seeing zero; the result snaps to the target.
  if (angle == 0.0f) return to;
  // A step of 30 over an angle of 90 gives t = 1/3; a larger step stops at the target.
  float t = std::min(1.0f, maxDegreesDelta / angle);
  return Normalize(glm::slerp(Normalize(from), Normalize(to), t));
}

// Points are scaled first, then rotated, then moved.
Matrix4x4 TRS(const Vector3& t, const Quaternion& r, const Vector3& s) {
  Matrix4x4 m = glm::translate(Matrix4x4(1.0f), t) * glm::mat4_cast(r);
  return glm::scale(m, s);
}

// w = 1 lets the translation apply, while MultiplyVector's 0 drops it. There is no division by the
// resulting w, so this suits affine matrices.
Vector3 MultiplyPoint(const Matrix4x4& m, const Vector3& p) { return Vector3(m * glm::vec4(p, 1.0f)); }
Vector3 MultiplyVector(const Matrix4x4& m, const Vector3& v) { return Vector3(m * glm::vec4(v, 0.0f)); }

}  // namespace engine::math

namespace engine::math {

Vector3 Reflect(const Vector3& direction, const Vector3& normal) {
  // The normal must have unit length: (1,-1,0) off (0,1,0) gives (1,1,0), but off (0,2,0) it would
  // give (1,7,0).
  return direction - 2.0f * Dot(direction, normal) * normal;
}

}  // namespace engine::math
