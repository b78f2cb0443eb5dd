/*
 * Encodes bundle tables to bytes with EncodeBundle and reads them back with DecodeBundle under the
 * same key. Order, names, types and payloads must survive the trip, while an image that is
 * altered, cut short or opened with another key must give an empty optional, not a partial table.
 * Decoding accepts an image to copy from or one to take over, and both ways are held to the same
 * result.
 */
#include "engine/assets/bundle_file.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

const std::string kKey = "0123456789abcdef";

// The table holds an empty payload, a 1000-byte one, and the name "a" twice under different paths,
// so code that keyed entries by name would lose one.
BundleContents Sample(bool scene = false) {
  BundleContents c;
  c.isScene = scene;
  c.assets.push_back({"Assets/a.txt", "a", "TextAsset", Bytes{'h', 'i'}});
  c.assets.push_back({"Assets/b.json", "b", "AnimationCurve", Bytes{}});
  c.assets.push_back({"Assets/a2.txt", "a", "TextAsset", Bytes(1000, 7)});
  return c;
}

TEST(BundleFile, RoundTripKeepsTableOrderAndSceneFlag) {
  for (bool scene : {false, true}) {
    std::optional<BundleContents> back = DecodeBundle(EncodeBundle(Sample(scene), kKey), kKey);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->isScene, scene);
    ASSERT_EQ(back->assets.size(), 3u);
    const BundleContents expected = Sample(scene);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(back->assets[i].path, expected.assets[i].path);
      EXPECT_EQ(back->assets[i].name, expected.assets[i].name);
      EXPECT_EQ(back->assets[i].type, expected.assets[i].type);
      EXPECT_EQ(back->assets[i].payload, expected.assets[i].payload);
    }
  }
  // An empty table is a valid bundle and must differ from a failed decode: the optional is set and
  // its list is empty.
  std::optional<BundleContents> empty = DecodeBundle(EncodeBundle(BundleContents{}, kKey), kKey);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->assets.empty());
}

TEST(BundleFile, EveryEncodingDrawsAFreshNonce) {
  // The same contents and key give different bytes each time, so encoded images cannot be compared
  // to tell whether their contents match.
  EXPECT_NE(EncodeBundle(Sample(), kKey), EncodeBundle(Sample(), kKey));
}

TEST(BundleFile, WrongKeyOrAnyDamageOpensAsNoBundle) {
  const Bytes good = EncodeBundle(Sample(), kKey);
  // The offsets reach separate header fields and both ends of the body, so no region is left where
  // a flipped bit goes unnoticed among those tried.
  struct Case {
    const char* what;
    std::size_t offset;  // byte flipped
  };
  const Case cases[] = {
      {"magic", 0},        {"version", 4},   {"scene flag", 6},
      {"nonce", 10},       {"tag", 25},      {"first body byte", BundleFileFormat::kHeaderSize},
      {"last byte", good.size() - 1},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    bad[c.offset] ^= 0x01;
    std::string why;
    EXPECT_FALSE(DecodeBundle(bad, kKey, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
  EXPECT_FALSE(DecodeBundle(good, "0123456789abcdeF"));
  // Decoding answers a key of the wrong length with no bundle, whereas encoding throws.
  EXPECT_FALSE(DecodeBundle(good, "short"));
  // Twenty bytes end before the tag at offset 25, so even the header is incomplete.
  EXPECT_FALSE(DecodeBundle(Bytes(good.begin(), good.begin() + 20), kKey));
  EXPECT_FALSE(DecodeBundle(Bytes(good.begin(), good.end() - 1), kKey));
  EXPECT_FALSE(DecodeBundle(Bytes{}, kKey));
}

// The image opened from a copy and in place (its buffer taken over by the last payload when
// that is large) gives the same table; damage still opens as no bundle.
TEST(BundleFile, OpeningInPlaceGivesTheSameTable) {
  BundleContents bigLast = Sample();
  bigLast.assets.push_back({"Assets/big.bytes", "big", "TextAsset", Bytes(70000)});
  // The pattern wraps at 256 (i = 37 gives 259, stored as 3), so a payload shifted by a few bytes
  // would not compare equal.
  for (std::size_t i = 0; i < 70000; ++i) bigLast.assets.back().payload[i] = static_cast<std::uint8_t>(i * 7);
  BundleContents bigFirst = bigLast;
  std::swap(bigFirst.assets.front(), bigFirst.assets.back());
  BundleContents onlyBig;
  onlyBig.assets.push_back(bigLast.assets.back());
  struct Case {
    const char* what;
    BundleContents contents;
  };
  const Case cases[] = {{"large payload last", bigLast}, {"large payload first", bigFirst}, {"one large payload", onlyBig}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes image = EncodeBundle(c.contents, kKey);
    std::optional<BundleContents> copied = DecodeBundle(image, kKey);
    // A temporary copy is handed over here, because image itself is needed again for the damage
    // step below.
    std::optional<BundleContents> inPlace = DecodeBundle(Bytes(image), kKey);
    ASSERT_TRUE(copied);
    ASSERT_TRUE(inPlace);
    for (const auto* back : {&*copied, &*inPlace}) {
      ASSERT_EQ(back->assets.size(), c.contents.assets.size());
      for (std::size_t i = 0; i < back->assets.size(); ++i) {
        EXPECT_EQ(back->assets[i].name, c.contents.assets[i].name);
        EXPECT_EQ(back->assets[i].payload, c.contents.assets[i].payload);
      }
    }
    Bytes damaged = image;
    damaged[damaged.size() - 100] ^= 0x40;
    std::string why;
    EXPECT_FALSE(DecodeBundle(std::move(damaged), kKey, &why));
    // A wrong key and a damaged body share one message, so the text cannot tell a caller which of
    // them happened.
    EXPECT_EQ(why, "wrong key or damaged bundle");
  }
}

TEST(BundleFile, EncodingRefusesAKeyOfAnotherLength) {
  // The key must be exactly 16 bytes; these two have 9 and 17.
  EXPECT_THROW(EncodeBundle(Sample(), "too short"), std::invalid_argument);
  EXPECT_THROW(EncodeBundle(Sample(), kKey + "x"), std::invalid_argument);
}

}  // namespace
}  // namespace engine
