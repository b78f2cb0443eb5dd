/*
 * Checks path splitting, hex and UTF-8 conversion, placeholder filling and list joining. The calls
 * share no state, so each test stands alone, mostly comparing literal inputs with exact results.
 * Malformed input is expected to throw rather than give a partial result.
 */
#include "host/StringHelper.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

TEST(StringHelper, ModelPathSplitting) {
  struct Case {
    const char* path;
    const char* bundle;
    Texts keys;
  };
  const Case cases[] = {
      {"Ragdoll", "Ragdoll", {}},
      {"Ragdoll/Custom", "Ragdoll", {"Custom"}},
      {"a/x/y", "a", {"x", "y"}},
      {"a//y", "a", {"", "y"}},  // empty segments stay
      {"", "", {}},
  };
  // The bundle is the text before the first slash and the keys are the rest, so a//y gives a, then
  // an empty key and y.
  for (const Case& c : cases) {
    EXPECT_EQ(StringHelper::GetSplitAB(c.path), c.bundle) << c.path;
    EXPECT_EQ(StringHelper::StringToSplit(c.path), c.keys) << c.path;
  }
}

TEST(StringHelper, MapPathSplitting) {
  // Map bundles take two segments. With two the name has nothing left and throws; with one the
  // bundle throws as well.
  EXPECT_EQ(StringHelper::GetMapSplitAB("maps/Chunk01/Road"), "maps/Chunk01");
  EXPECT_EQ(StringHelper::GetMapSplitName("maps/Chunk01/Road"), Texts{"Road"});
  EXPECT_EQ(StringHelper::GetMapSplitAB("maps/Chunk01"), "maps/Chunk01");
  EXPECT_THROW(StringHelper::GetMapSplitName("maps/Chunk01"), std::out_of_range);
  EXPECT_THROW(StringHelper::GetMapSplitAB("maps"), std::out_of_range);
}

TEST(StringHelper, HexToBytes) {
  EXPECT_EQ(StringHelper::HexToBytes("0aFF"), (std::vector<std::uint8_t>{10, 255}));
  EXPECT_TRUE(StringHelper::HexToBytes("").empty());
  // Caught by hand because the message is checked too, and it must quote the input.
  try {
    StringHelper::HexToBytes("0aF");
    FAIL() << "odd digit count accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The binary key cannot have an odd number of digits: 0aF");
  }
  EXPECT_THROW(StringHelper::HexToBytes("0g"), std::invalid_argument);
}

TEST(StringHelper, Encodings) {
  const std::string text = "bundle名";
  std::vector<std::uint8_t> utf8(text.begin(), text.end());
  EXPECT_EQ(StringHelper::ToUtf8(text), utf8);
  EXPECT_EQ(StringHelper::ToBytes(text), utf8);
  EXPECT_EQ(StringHelper::ToByteArray(text), utf8);
}

TEST(StringHelper, FmtFillsNumberedPlaceholders) {
  EXPECT_EQ(StringHelper::Fmt("{0}:{1}\n", "ragdoll.ab", 2), "ragdoll.ab:2\n");
  EXPECT_EQ(StringHelper::Fmt("{1}{0}{1}", "a", "b"), "bab");
  // Doubled braces stand for literal ones: this reads as an escaped brace, {0}, and another
  // escaped brace.
  EXPECT_EQ(StringHelper::Fmt("{{{0}}}", 7), "{7}");
  EXPECT_EQ(StringHelper::Fmt("no placeholders"), "no placeholders");
  // With two arguments the valid indexes are 0 and 1, so {2} is out of range.
  for (const char* bad : {"{2}", "{x}", "{0", "}", "{}"}) {
    EXPECT_THROW(StringHelper::Fmt(bad, 1, 2), std::invalid_argument) << bad;
  }
}

TEST(StringHelper, ListToStringLeavesTrailingComma) {
  EXPECT_EQ(StringHelper::ListToString(std::vector<int>{1, 2, 3}), "1,2,3,");
  EXPECT_EQ(StringHelper::ListToString(std::vector<std::string>{"a"}), "a,");
  EXPECT_EQ(StringHelper::ListToString(std::vector<int>{}), "");
}

}  // namespace
