/*
 * Checks how the version and update records are read from JSON and written back, and how the last
 * hot version is kept on disk. Reading is table-driven: a row's lambda parses a literal and
 * compares fields, and one loop expects either true or a JsonHelper::Error. Writing is compared as
 * whole strings, so member order and spacing count as much as the values. The file test passes
 * records through WriteLocalLastHotVersionInfo, reads the raw bytes back and parses them again, so
 * both directions are checked against each other.
 */
#include "host/VersionRecords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

// One row per rule: the text, whether it reads, and what the read record must show.
TEST(VersionRecords, TheMappingRuleHoldsForEveryRecord) {
  struct Case {
    const char* label;
    std::function<bool()> readsAsExpected;  // throws JsonHelper::Error when the read fails
    bool reads;
  };
  using J = JsonHelper;
  // There is no conversion between JSON types: "7", true and 7.5 all fail for an int field instead
  // of being rounded or parsed. Range is checked too: 2147483648 is one above the largest 32-bit
  // int and fails rather than wrapping to a negative size, while 5000000000 fits the 64-bit size
  // of Zips.
  const std::vector<Case> cases = {
      {"unknown member skipped",
       [] { return J::FromJson<ServerInfo>(R"({"data_dict":"{}","extra":[1,{"a":2}]})").data_dict == "{}"; }, true},
      {"missing members keep defaults",
       [] {
         auto r = J::FromJson<HostUpdateDict>(R"({"lastest_version":"1.1"})");
         return r.lastest_version == "1.1" && r.new_app_version_code == 0 && r.res_info.empty() && r.app_download_url.empty();
       },
       true},
      {"names are case-sensitive", [] { return J::FromJson<ResVer>(R"({"Code":7,"NAME":"x"})").code == 0; }, true},
      {"int as string fails", [] { return J::FromJson<ResVer>(R"({"code":"7"})").code == 7; }, false},
      {"int as bool fails", [] { return J::FromJson<ResVer>(R"({"code":true})").code == 1; }, false},
      {"int as fraction fails", [] { return J::FromJson<ResVer>(R"({"code":7.5})").code == 7; }, false},
      {"int out of range fails", [] { return J::FromJson<HostInfoNew>(R"({"zip_size":2147483648})").zip_size != 0; }, false},
      {"long above 2^31 reads", [] { return J::FromJson<Zips>(R"({"name":3,"size":5000000000})").size == 5000000000; }, true},
      {"text as number fails", [] { return J::FromJson<GlobalProto>(R"({"Address":80})").Address.empty(); }, false},
      {"embedded dictionary as object fails", [] { return J::FromJson<ServerInfo>(R"({"data_dict":{"log_ip":"x"}})").data_dict.empty(); }, false},
      {"nested lists and maps",
       [] {
         auto d = J::FromJson<ServerDataDict>(
             R"({"log_ip":"10.0.0.1","hot_update":{"name":"h","code":2,"zips":[{"name":1,"size":9}]},
                 "hot_update_version":[{"name":"a","code":1},{"name":"b","code":2}],
                 "need_update_version":{"1.0":"1.1"},"user_debug_list":[42,43]})");
         // hot_update can be absent, so it is tested before it is followed, and the list sizes are
         // tested before an element is indexed; the order of these terms matters.
         return d.log_ip == "10.0.0.1" && d.hot_update && d.hot_update->zips.size() == 1 && d.hot_update->zips[0].size == 9 &&
                d.hot_update_version.size() == 2 && d.hot_update_version[1].name == "b" &&
                d.need_update_version.at("1.0") == "1.1" && d.user_debug_list == std::vector<int>{42, 43};
       },
       true},
      {"absent debug list and entry",
       [] {
         auto d = J::FromJson<ServerDataDict>("{}");
         return d.user_debug_list.empty() && !d.hot_update;
       },
       true},
      {"list element of the wrong type fails", [] { return J::FromJson<ServerDataDict>(R"({"user_debug_list":[1,"2"]})").user_debug_list.empty(); }, false},
      {"version without resVer",
       [] {
         auto v = J::FromJson<LocalVerInfo>(R"({"other":1})");
         return v.resVer.name.empty() && v.resVer.code == 0 && v.resVer.channelId == 0;
       },
       true},
      {"package list in order",
       [] {
         auto r = J::FromJson<HostUpdateDict>(R"({"res_info":[{"name":"1.1","code":11,"zip_name":"a/b.zip","zip_size":10},{"code":12}]})");
         return r.res_info.size() == 2 && r.res_info[0].zip_name == "a/b.zip" && r.res_info[1].code == 12;
       },
       true},
      {"per-file list", [] {
         auto v = J::FromJson<VersionConfig>(R"({"FileInfoDict":{"a.ab":{"File":"a.ab","MD5":"00","Size":3,"selfVer":1}}})");
         return v.FileInfoDict.at("a.ab").Size == 3 && v.TotalSize == 0;
       }, true},
      {"not an object fails", [] { return J::FromJson<TextDateItem>("[]").tip_alias.empty(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.reads) {
      EXPECT_TRUE(c.readsAsExpected());
    } else {
      // The returned bool is dropped here. In a failing row the comparison decides nothing,
      // because reaching it means that no exception came and the row has already failed.
      EXPECT_THROW(c.readsAsExpected(), JsonHelper::Error);
    }
  }
}

TEST(VersionRecords, WritingGivesEveryFieldInDeclarationOrder) {
  EXPECT_EQ(JsonHelper::ToJson(HostInfoNew{"1.1", 11, "p/a.zip", 10}),
            R"({"name":"1.1","code":11,"zip_name":"p/a.zip","zip_size":10})");
  // A default record still writes its three members as empty strings; empty members are not left
  // out.
  EXPECT_EQ(JsonHelper::ToJson(GlobalProto{}), R"({"ConfigKey":"","Address":"","UpdateConfigAddress":""})");
  EXPECT_EQ(JsonHelper::ToJson(Zips{1, 5000000000}), R"({"name":1,"size":5000000000})");
}

TEST(VersionRecords, TheLocalVersionRecordIsWrittenByteExactAndReplacedWhole) {
  const auto dir = testsupport::MakeTestFolder("hotversion");
  const std::string path = (dir / "HotVersion.json").string();
  struct Case {
    LocalLastHotVersionInfo record;
    const char* bytes;
  };
  const std::vector<Case> cases = {
      {{"1.2", 12}, R"({"name":"1.2","code":12})"},
      {{"a\"b\\c\xE7\x89\x88", -3}, "{\"name\":\"a\\\"b\\\\c\xE7\x89\x88\",\"code\":-3}"},
      {{"", 0}, R"({"name":"","code":0})"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteLocalLastHotVersionInfo(path, c.record));
    // Binary mode keeps the platform from translating line ends, which a byte-exact comparison
    // needs.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), c.bytes);
    auto back = JsonHelper::FromJson<LocalLastHotVersionInfo>(bytes.str());
    EXPECT_EQ(back.name, c.record.name);
    EXPECT_EQ(back.code, c.record.code);
  }
  // A name that is not UTF-8 cannot be written; the file stays as it was.
  std::string error;
  // The bytes FF and FE occur nowhere in valid UTF-8, so the record has no JSON form. The refusal
  // must reach the caller twice, as false and as a text in error.
  EXPECT_FALSE(WriteLocalLastHotVersionInfo(path, {"\xFF\xFE", 1}, &error));
  EXPECT_FALSE(error.empty());
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), R"({"name":"","code":0})");
  // The refused write must not leave its temporary neighbour behind either.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
