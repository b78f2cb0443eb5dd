/*
 * Checks how HotVersion.json, the record of the last hot-update version, is written, read back and
 * used to decide a cleaning. The tests place files in a hot-update folder of their own, run a
 * BundleDownloader that gets no update information, then look at the folder, the returned codes
 * and the log. The packaged code is the fallback whenever no usable record exists, so the cases
 * pick recorded and packaged codes that tell the two sources apart.
 */
#include <gtest/gtest.h>

#include "hotupdate/BundleDownloader.h"
#include "tests/hotupdate/hotupdate_fixture.h"

namespace hottest {
namespace {

using Log = engine::LogType;

class VersionRecordTest : public testsupport::WorldTest {
protected:
  // The order matters: hot_ is taken from PathHelper, so the folders must be set first, or the
  // tests would write to whatever folder was set before.
  void SetUp() override {
    testsupport::WorldTest::SetUp();
    root_ = testsupport::MakeTestFolder("record");
    fs::create_directories(root_ / "packaged");
    PathHelper::SetFolders((root_ / "packaged").string(), (root_ / "packaged").string(), (root_ / "persistent").string());
    hot_ = PathHelper::AppHotfixResPath();
  }
  // The error_code overload of remove_all reports a failure through ec instead of throwing, so
  // leftovers that cannot be deleted do not fail a test.
  void TearDown() override {
    testsupport::WorldTest::TearDown();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // The callback yields an empty optional, so what a test sees comes from the disk and from
  // packagedCode, the version code of the build itself.
  BundleDownloader Make(int packagedCode) {
    return BundleDownloader(ResVer{"p", packagedCode, 0}, [] { return std::optional<HostUpdateDict>(); });
  }

  fs::path root_;
  fs::path hot_;
};

// A record needs both a non-empty name and a code above 0; otherwise the file already there must
// stay as it was. The cases share one folder, and the old record is put back before each, so a
// skipped write shows up as old still in place.
TEST_F(VersionRecordTest, TheRecordIsWrittenByteExactOverWhateverWasThere) {
  struct Case {
    const char* label;
    std::string name;
    int code;
    std::string expected;  // empty: nothing written
  };
  const std::vector<Case> cases = {
      {"plain", "1.2", 12, R"({"name":"1.2","code":12})"},
      {"quote, backslash and Chinese", "v\"1\\中", 7, "{\"name\":\"v\\\"1\\\\中\",\"code\":7}"},
      {"empty name: skipped", "", 12, ""},
      {"code 0: skipped", "1.0", 0, ""},
      {"negative code: skipped", "1.0", -3, ""},
  };
  // Longer than any expected record, so a write over it that failed to shorten the file would
  // leave a tail of old text and break the byte comparison.
  const std::string old = R"({"name":"an older and much longer record","code":123456})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::WriteFile(hot_ / "HotVersion.json", old);
    BundleDownloader d = Make(1);
    d.saveLocalVerInfo = LocalLastHotVersionInfo{c.name, c.code};
    engine::LogCapture log;
    d.SaveDownloadData();
    const std::string written = ReadFile(hot_ / "HotVersion.json");
    EXPECT_EQ(written, c.expected.empty() ? old : c.expected);
    // Holds for skipped writes too: neither path may leave the temporary file behind.
    EXPECT_FALSE(fs::exists(hot_ / "HotVersion.json.tmp"));
    if (!c.expected.empty()) {
      EXPECT_TRUE(log.Has(Log::Log, "SaveDownloadData: dataHotVersion=" + c.expected));
      // The same downloader must answer with the code just saved, 12 or 7, and not with the
      // packaged code 1.
      EXPECT_EQ(d.GetLocalVersionCode(), c.code);
    }
  }
}

TEST_F(VersionRecordTest, AFailedWriteKeepsTheOldRecord) {
  // The temporary file cannot be made (a folder holds its name): the old record stays whole.
  const std::string old = R"({"name":"1.1","code":11})";
  testsupport::WriteFile(hot_ / "HotVersion.json", old);
  // The inner x keeps the folder non-empty, so a plain remove, which deletes only empty folders,
  // cannot clear the name for the write either.
  fs::create_directories(hot_ / "HotVersion.json.tmp/x");
  BundleDownloader d = Make(1);
  d.saveLocalVerInfo = LocalLastHotVersionInfo{"1.2", 12};
  engine::LogCapture log;
  d.SaveDownloadData();
  EXPECT_EQ(ReadFile(hot_ / "HotVersion.json"), old);
  EXPECT_TRUE(log.HasContaining(Log::Error, "SaveDownloadData: "));
}

// The packaged code is 7 and the one good record holds 9, so the result shows which source was
// used. An unusable record gives 7 as the local code and 0 as the last hot version. A missing file
// gives the same numbers but must not log the error, since having no record is a normal state.
TEST_F(VersionRecordTest, AnUnreadableRecordCountsAsAbsentWithAnErrorLine) {
  struct Case {
    const char* label;
    std::optional<std::string> file;
    int local;
    bool error;
  };
  const std::vector<Case> cases = {
      {"absent", std::nullopt, 7, false},
      {"good", R"({"name":"1.9","code":9})", 9, false},
      {"empty (killed before the write)", "", 7, true},
      {"cut short", R"({"name":"1.9","co)", 7, true},
      {"code as text", R"({"name":"1.9","code":"9"})", 7, true},
      {"not an object", "[9]", 7, true},
      {"code 0", R"({"name":"1.9","code":0})", 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::error_code ec;
    // Drops the file of the case before, so that a case without a file starts with none wherever
    // it stands in the list.
    fs::remove(hot_ / "HotVersion.json", ec);
    if (c.file) testsupport::WriteFile(hot_ / "HotVersion.json", *c.file);
    BundleDownloader d = Make(7);
    engine::LogCapture log;
    EXPECT_EQ(d.GetLocalVersionCode(), c.local);
    // A local code of 7 stands for "no usable record" here, which works only while no case records
    // 7 itself.
    EXPECT_EQ(d.GetLastHotVersionCode(), c.local == 7 ? 0 : c.local);
    EXPECT_EQ(log.HasContaining(Log::Error, "HotVersion.json unreadable, counted as absent"), c.error);
    EXPECT_TRUE(log.Has(Log::Log, c.local == 7 ? "LocalVerInfo:code=7" : "localhotVersion_path:code=9"));
  }
}

// Content goes when the recorded code is at most the packaged one: 6 and 7 against a build of 7
// are cleaned, 8 is kept. Without a record nothing is removed, even though the folder holds files.
TEST_F(VersionRecordTest, CleaningRemovesTheContentOfAVersionTheBuildCaughtUpWith) {
  struct Case {
    const char* label;
    std::optional<int> recorded;
    int packaged;
    bool cleaned;
  };
  const std::vector<Case> cases = {
      {"no record", std::nullopt, 7, false},
      {"record equal to the build", 7, 7, true},
      {"record older than the build", 6, 7, true},
      {"record newer than the build", 8, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::error_code ec;
    fs::remove_all(hot_, ec);
    fs::create_directories(hot_);
    // OutPut holds saves and must outlive the cleaning. The neighbours output2 and hotversion.json
    // differ from the known names by case or a suffix, and are removed like ordinary content.
    testsupport::WriteFile(hot_ / "OutPut/Save/udid.json", "save");
    testsupport::WriteFile(hot_ / "output2/x", "x");
    testsupport::WriteFile(hot_ / "Bundles/a.ab", "a");
    testsupport::WriteFile(hot_ / "Luas.zip", "l");
    testsupport::WriteFile(hot_ / "hotversion.json", "other case");
    if (c.recorded) testsupport::WriteFile(hot_ / "HotVersion.json", R"({"name":"v","code":)" + std::to_string(*c.recorded) + "}");
    testsupport::WriteFile(root_ / "packaged/data.bin", "packaged");
    BundleDownloader d = Make(c.packaged);
    engine::LogCapture log;
    // Cleans first and then returns the local code, so one call covers both the folder checks and
    // the final code check.
    const int local = d.PrepareLocalVersionCode();
    EXPECT_TRUE(log.Has(Log::Log, "============CleanOldVersionRes"));
    EXPECT_TRUE(fs::exists(hot_ / "OutPut/Save/udid.json"));
    EXPECT_TRUE(fs::exists(root_ / "packaged/data.bin"));
    EXPECT_EQ(fs::exists(hot_ / "output2"), !c.cleaned);
    EXPECT_EQ(fs::exists(hot_ / "Bundles"), !c.cleaned);
    EXPECT_EQ(fs::exists(hot_ / "Luas.zip"), !c.cleaned);
    EXPECT_EQ(fs::exists(hot_ / "hotversion.json"), !c.cleaned);
    // The record goes together with the content it describes; if it stayed, the next start would
    // count a version whose files are gone.
    EXPECT_EQ(fs::exists(hot_ / "HotVersion.json"), c.recorded.has_value() && !c.cleaned);
    // The code is read again after the cleaning: a build that caught up is not asked to update.
    EXPECT_EQ(local, c.recorded && !c.cleaned ? *c.recorded : c.packaged);
  }
}

// Record and build are both 7, which would bring a cleaning in a normal layout, so only the
// comparison of the two folders keeps the files here.
TEST_F(VersionRecordTest, CleaningNeverTouchesThePackagedFolder) {
  // A host whose hot-update folder is the packaged one (the desktop build): nothing goes.
  PathHelper::SetFolders("", hot_.string(), "");
  testsupport::WriteFile(hot_ / "HotVersion.json", R"({"name":"v","code":7})");
  testsupport::WriteFile(hot_ / "keep.txt", "k");
  BundleDownloader d = Make(7);
  engine::LogCapture log;
  d.CleanOldVersionRes();
  EXPECT_TRUE(fs::exists(hot_ / "keep.txt"));
  EXPECT_TRUE(fs::exists(hot_ / "HotVersion.json"));
  EXPECT_TRUE(log.HasContaining(Log::Error, "the hot-update folder is the packaged folder"));
}

}  // namespace
}  // namespace hottest
