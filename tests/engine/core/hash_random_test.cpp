/*
 * Checks three small helpers that have no need of a scene: string hashes against fixed values,
 * random numbers for repeatability and range, and layer names for their mapping to bits.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/core/hash.h"
#include "engine/core/layers.h"
#include "engine/core/random.h"

using namespace engine;

namespace {

TEST(HashTest, StableFnv1aValues) {
  // Reference values of 32-bit FNV-1a.
  EXPECT_EQ(Fnv1a32(""), 2166136261u);
  EXPECT_EQ(Fnv1a32("a"), 0xe40c292cu);
  EXPECT_EQ(Fnv1a32("foobar"), 0xbf9cf968u);
  // Compiles only if the hash can be computed at compile time.
  static_assert(StringToHash("Ground") == StringToHash("Ground"));
  EXPECT_NE(StringToHash("Player"), StringToHash("Monster"));
}

TEST(RandomTest, SeededSequencesRepeatAndStayInRange) {
  Random::InitState(42);
  std::vector<int> first;
  for (int i = 0; i < 20; ++i) first.push_back(Random::Range(0, 1000));
  Random::InitState(42);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Random::Range(0, 1000), first[static_cast<std::size_t>(i)]);

  std::set<int> seen;
  // Five values are possible, -2 to 2, and 2000 draws make it practically certain that each turns
  // up.
  for (int i = 0; i < 2000; ++i) {
    int v = Random::Range(-2, 3);  // max exclusive
    ASSERT_GE(v, -2);
    ASSERT_LT(v, 3);
    seen.insert(v);
    float f = Random::Range(1.5f, 2.5f);  // both ends included
    ASSERT_GE(f, 1.5f);
    ASSERT_LE(f, 2.5f);
    float u = Random::value();
    ASSERT_GE(u, 0.0f);
    ASSERT_LE(u, 1.0f);
  }
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(Random::Range(7, 7), 7);
  // An empty or reversed range returns its first argument.
  EXPECT_EQ(Random::Range(7, 3), 7);
}

TEST(LayerTest, NamesAndMasks) {
  // The names are shared static state, so they are reset before and after the test.
  LayerMask::ResetNames();
  EXPECT_EQ(LayerMask::NameToLayer("UI"), 5);
  EXPECT_EQ(LayerMask::NameToLayer("Monster"), -1);
  EXPECT_TRUE(LayerMask::SetLayerName(8, "Monster"));
  EXPECT_FALSE(LayerMask::SetLayerName(32, "Wall"));
  // Layer 8 gives 256 and Default, layer 0, gives 1, so the mask is 257; the unknown name adds no
  // bit.
  EXPECT_EQ(LayerMask::GetMask({"Monster", "Default", "Nope"}), (1 << 8) | 1);
  EXPECT_EQ(LayerMask::LayerToName(8), "Monster");
  LayerMask::ResetNames();
}

}  // namespace
