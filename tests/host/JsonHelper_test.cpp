#include "host/JsonHelper.h"

#include "host/RefCtlObj.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Version {
  std::string name;
  int code = 0;
  JSON_FIELDS(Version, name, code)
};

struct Info {
  Version resVer{"base", 1};
  std::vector<int> list;
  std::map<std::string, std::string> dict;
  std::optional<std::string> note;
  long long stamp = 0;
  float rate = 0;
  bool flag = false;
  JsonHelper::Dynamic extra;
  int initCalls = 0;
  void EndInit() { ++initCalls; }
  JSON_FIELDS(Info, resVer, list, dict, note, stamp, rate, flag, extra)
};

TEST(JsonHelper, ReadsFieldsByNameAndSkipsUnknownMembers) {
  auto v = JsonHelper::FromJson<Version>(R"({"other":[1,2],"code":7,"Name":"x","name":"1.0.2"})");
  EXPECT_EQ(v.name, "1.0.2");
  EXPECT_EQ(v.code, 7);

  auto absent = JsonHelper::FromJson<Info>(R"({"flag":true})");
  EXPECT_EQ(absent.resVer.name, "base");  // fields without a member keep their constructed value
  EXPECT_EQ(absent.resVer.code, 1);
  EXPECT_TRUE(absent.flag);
  EXPECT_FALSE(absent.note.has_value());
  EXPECT_EQ(absent.initCalls, 1);
}

TEST(JsonHelper, ReadsNestedListsMapsAndDynamicMembers) {
  auto info = JsonHelper::FromJson<Info>(
      R"({"resVer":{"name":"2.0","code":20},"list":[3,1,2],"dict":{"b":"1","a":"2"},"note":null,)"
      R"("stamp":1700000000123,"rate":0.5,"extra":{"z":1,"y":[true]}})");
  EXPECT_EQ(info.resVer.name, "2.0");
  EXPECT_EQ(info.resVer.code, 20);
  EXPECT_EQ(info.list, (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(info.dict.at("a"), "2");
  EXPECT_EQ(info.stamp, 1700000000123LL);
  EXPECT_FLOAT_EQ(info.rate, 0.5f);
  EXPECT_EQ(info.extra.dump(), R"({"z":1,"y":[true]})");
}

TEST(JsonHelper, MismatchedOrBrokenInputFailsTheWholeRead) {
  const char* bad[] = {
      R"({"code":"7"})",          // a string where an int is expected
      R"({"code":1.5})",          // a fraction into an int
      R"({"code":4294967296})",   // beyond 32 bits
      R"({"name":5})",            // a number into a text
      R"([1,2])",                 // not an object
      R"({"code":1)",             // truncated
      "",
      "null",
  };
  for (const char* text : bad) {
    EXPECT_THROW(JsonHelper::FromJson<Version>(text), JsonHelper::Error) << text;
  }
  EXPECT_THROW(JsonHelper::FromJson<Info>(R"({"resVer":{"code":[]}})"), JsonHelper::Error);
  // Whole numbers written with a fraction part just past the 64-bit range (2^63, where max()
  // rounds to as a double) and past 32 bits.
  for (const char* text : {R"({"stamp":9223372036854775808.0})", R"({"stamp":-9223372036854777856.0})",
                           R"({"resVer":{"code":2147483648.0}})"}) {
    EXPECT_THROW(JsonHelper::FromJson<Info>(text), JsonHelper::Error) << text;
  }
  EXPECT_EQ(JsonHelper::FromJson<Info>(R"({"stamp":-9223372036854775808.0})").stamp, INT64_MIN);
  EXPECT_THROW(JsonHelper::FromJson("{oops"), JsonHelper::Error);
  // A null text member reads as empty.
  EXPECT_EQ(JsonHelper::FromJson<Version>(R"({"name":null,"code":2.0})").code, 2);
}

TEST(JsonHelper, InputNestedPastTheDepthLimitIsRefusedBeforeItIsRead) {
  // A free-form member nested this deep used to overflow the stack when copied into the record.
  const std::string deep = R"({"extra":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
  try {
    JsonHelper::FromJson<Info>(deep);
    FAIL() << "no error";
  } catch (const JsonHelper::Error& e) {
    EXPECT_STREQ(e.what(), "JSON parse failed: JSON nested deeper than 1536 levels");
  }
  // Brackets inside texts do not count, and the limit itself is allowed.
  const std::string atLimit = R"({"note":"[[[[{{{{","extra":)" + std::string(1535, '[') + std::string(1535, ']') + "}";
  Info info = JsonHelper::FromJson<Info>(atLimit);
  EXPECT_EQ(info.note, "[[[[{{{{");
  EXPECT_TRUE(info.extra.is_array());
  EXPECT_THROW(JsonHelper::FromJson(std::string(1537, '[') + std::string(1537, ']')), JsonHelper::Error);
  EXPECT_NO_THROW(JsonHelper::FromJson(std::string(1536, '[') + std::string(1536, ']')));
}

TEST(JsonHelper, WritesCompactInFieldOrder) {
  Version v{"1.0\"q", -3};
  EXPECT_EQ(JsonHelper::ToJson(v), R"({"name":"1.0\"q","code":-3})");

  Info info;
  info.list = {1};
  info.dict = {{"k", "v"}};
  info.rate = 0.1f;
  info.stamp = 1700000000123LL;
  EXPECT_EQ(JsonHelper::ToJson(info),
            R"({"resVer":{"name":"base","code":1},"list":[1],"dict":{"k":"v"},"note":null,)"
            R"("stamp":1700000000123,"rate":0.1,"flag":false,"extra":null})");
  EXPECT_EQ(JsonHelper::ToJson(std::vector<std::string>{"a b", "c"}), R"(["a b","c"])");
}

TEST(JsonHelper, CloneCopiesThroughText) {
  Info info;
  info.resVer = {"3", 3};
  info.note = "n";
  info.extra = JsonHelper::FromJson(R"({"k":[1,{"a":null}]})");
  Info copy = JsonHelper::Clone(info);
  EXPECT_EQ(JsonHelper::ToJson(copy), JsonHelper::ToJson(info));
  EXPECT_EQ(copy.initCalls, 1);
}

TEST(JsonHelper, NestedBundleIndexRecordsRoundTrip) {
  const std::string text =
      R"({"key":"ui","alias":"UI","path":"Assets/UI","selfObj":[{"key":"btn","alias":"","path":"b","selfObj":[]}]})";
  auto entry = JsonHelper::FromJson<RefCtlObj>(text);
  ASSERT_EQ(entry.selfObj.size(), 1u);
  EXPECT_EQ(entry.selfObj[0].key, "btn");
  EXPECT_EQ(JsonHelper::ToJson(entry), text);
}

TEST(JsonHelper, DynamicTreeKeepsMemberOrder) {
  auto tree = JsonHelper::FromJson(R"({"b":1,"a":{"c":[1,"x"]}})");
  EXPECT_EQ(tree["a"]["c"][1], "x");
  EXPECT_EQ(tree.begin().key(), "b");
}

TEST(JsonHelper, FormatJsonIndentsOneUnitDeeperThanTheLevel) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {R"({"a":1})", "{\n        \"a\": 1\n    }"},
      {"", ""},
      {"{}", "{\n        \n    }"},
      {R"({"a":[1,2],"b":{}})",
       "{\n"
       "        \"a\": [\n"
       "            1,\n"
       "            2\n"
       "        ],\n"
       "        \"b\": {\n"
       "            \n"
       "        }\n"
       "    }"},
      // Blanks, tabs and line feeds outside strings are dropped; carriage returns stay.
      {"{ \"a\" :\t1,\r\n\"b\":2 }", "{\n        \"a\": 1,\n        \r\"b\": 2\n    }"},
      // Inside strings everything is kept, and an escaped quote does not end the string.
      {R"({"k":"x, {y}: [z]\" ,"})", "{\n        \"k\": \"x, {y}: [z]\\\" ,\"\n    }"},
      // A quote at the very first position never flips the string flag.
      {R"("a b",1)", "\"ab\",1"},  // the second quote opens a string
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonHelper::FormatJson(c.in), c.out) << c.in;
  }
}

TEST(JsonHelper, FormatJsonSurvivesUnbalancedInput) {
  EXPECT_EQ(JsonHelper::FormatJson("}}1"), "\n}\n}1");
}

}  // namespace
