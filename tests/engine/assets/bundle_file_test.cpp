#include "engine/assets/bundle_file.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

const std::string kKey = "0123456789abcdef";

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
  std::optional<BundleContents> empty = DecodeBundle(EncodeBundle(BundleContents{}, kKey), kKey);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->assets.empty());
}

TEST(BundleFile, EveryEncodingDrawsAFreshNonce) {
  EXPECT_NE(EncodeBundle(Sample(), kKey), EncodeBundle(Sample(), kKey));
}

TEST(BundleFile, WrongKeyOrAnyDamageOpensAsNoBundle) {
  const Bytes good = EncodeBundle(Sample(), kKey);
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
  EXPECT_FALSE(DecodeBundle(good, "short"));
  EXPECT_FALSE(DecodeBundle(Bytes(good.begin(), good.begin() + 20), kKey));
  EXPECT_FALSE(DecodeBundle(Bytes(good.begin(), good.end() - 1), kKey));
  EXPECT_FALSE(DecodeBundle(Bytes{}, kKey));
}

TEST(BundleFile, EncodingRefusesAKeyOfAnotherLength) {
  EXPECT_THROW(EncodeBundle(Sample(), "too short"), std::invalid_argument);
  EXPECT_THROW(EncodeBundle(Sample(), kKey + "x"), std::invalid_argument);
}

}  // namespace
}  // namespace engine
