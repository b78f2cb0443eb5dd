/*
 * Draws pseudo-random numbers from one static xorshift state, which the system's random device
 * seeds on first use and InitState can reseed. Each integer, float and vector draw ends in
 * NextUInt, so a draw anywhere shifts what later callers get. The sphere and circle functions
 * retry until a point fits and use a varying number of draws.
 */
#include "engine/core/random.h"

#include <cmath>
#include <random>

namespace engine {
namespace {

struct RandomState {
  std::uint32_t s[4];
  RandomState() { Seed(static_cast<std::uint32_t>(std::random_device{}())); }
  void Seed(std::uint32_t seed) {
    s[0] = seed;
    for (int i = 1; i < 4; ++i) s[i] = 1812433253u * (s[i - 1] ^ (s[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
    // From an all-zero state Next would return 0 forever.
    if ((s[0] | s[1] | s[2] | s[3]) == 0) s[3] = 1;
  }
  std::uint32_t Next() {
    std::uint32_t t = s[0] ^ (s[0] << 11);
    s[0] = s[1];
    s[1] = s[2];
    s[2] = s[3];
    s[3] = s[3] ^ (s[3] >> 19) ^ t ^ (t >> 8);
    return s[3];
  }
};

RandomState& State() {
  static RandomState state;
  return state;
}

}  // namespace

void Random::InitState(std::int32_t seed) { State().Seed(static_cast<std::uint32_t>(seed)); }
std::uint32_t Random::NextUInt() { return State().Next(); }

int Random::Range(int min, int max) {
  if (max <= min) return min;
  // 64 bits, because the span from -2147483648 to 2147483647 is 4294967295, too large for an int.
  auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min);
  return static_cast<int>(min + static_cast<std::int64_t>(NextUInt() % span));
}

float Random::value() { return static_cast<float>(NextUInt() & 0x7FFFFFu) / static_cast<float>(0x7FFFFFu); }

float Random::Range(float min, float max) { return min + (max - min) * value(); }

Vector3 Random::insideUnitSphere() {
  for (;;) {
    Vector3 p(Range(-1.0f, 1.0f), Range(-1.0f, 1.0f), Range(-1.0f, 1.0f));
    if (glm::dot(p, p) <= 1.0f) return p;
  }
}

Vector2 Random::insideUnitCircle() {
  for (;;) {
    Vector2 p(Range(-1.0f, 1.0f), Range(-1.0f, 1.0f));
    if (glm::dot(p, p) <= 1.0f) return p;
  }
}

Vector3 Random::onUnitSphere() {
  for (;;) {
    Vector3 p = insideUnitSphere();
    float len = std::sqrt(glm::dot(p, p));
    // Points near the centre are drawn again, so the division never has a length close to 0.
    if (len > 1e-4f) return p / len;
  }
}

}  // namespace engine
