/*
 * Runs the hot update downloader against a test server and real folders, and checks what is
 * requested, logged and left on disk. A typical test serves packages, wraps their entries in a
 * HostUpdateDict, starts StartAsync with the local version code and lets RunUntilDone carry the
 * task to its end. The callback given to RunUntilDone looks at, or changes, the folders while the
 * task is still under way. Packages are gathered in a staging folder inside the hot folder and
 * moved into place at the end, with replaced files going through TrashBin, so many checks compare
 * the hot folder before and after that move. Name rules and staging recovery are also called
 * directly, without a download.
 */
#include "hotupdate/BundleDownloader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include "hotupdate/TrashBin.h"
#include "platform/AppMidManager.h"
#include "tests/hotupdate/hotupdate_fixture.h"
#include "tests/support/zip_fixtures.h"

namespace hottest {
namespace {

using Log = engine::LogType;

// The network type field of the analytics records, as the bridge answers it.
std::string Net() { return std::to_string(AppMidManager::Instance()->Device_GetApnType()); }

// Counts the failed attempts of a run, one error line for each. rfind with position 0 matches only
// at the start of a message, so a line that merely quotes the phrase further in is not counted.
std::size_t DownloadErrors(const engine::LogCapture& log) {
  std::size_t n = 0;
  for (const std::string& m : log.Messages(engine::LogType::Error))
    if (m.rfind("download bundle error", 0) == 0) ++n;
  return n;
}

// Traces the choice of packages: with local code 10, codes 9 and 10 are passed over and 11 and 12
// are fetched. The comparison is strict, so an equal code is not an update. The server's list
// order is kept without sorting, and the version recorded is that of the last package fetched, not
// the highest: 12 followed by 11 records 11.
TEST_F(HotUpdateTest, SelectionQueuesThePackagesAboveTheLocalCodeInServerOrder) {
  struct Case {
    const char* label;
    int local;
    std::vector<std::pair<std::string, int>> packages;  // name, code (each file 1536 bytes)
    bool absentList;
    std::vector<std::string> fetched;  // in order
    int savedCode;
    std::string sizeText;               // record 105; empty: no download
  };
  const std::vector<Case> cases = {
      {"9 10 11 12 above 10", 10, {{"p9.bin", 9}, {"p10.bin", 10}, {"p11.bin", 11}, {"p12.bin", 12}}, false,
       {"/p11.bin", "/p12.bin"}, 12, "3"},
      {"12 then 11: list order, last one recorded", 10, {{"p12.bin", 12}, {"p11.bin", 11}}, false,
       {"/p12.bin", "/p11.bin"}, 11, "3"},
      {"a repeated name is fetched twice", 10, {{"p.bin", 11}, {"p.bin", 12}}, false, {"/p.bin", "/p.bin"}, 12, "3"},
      {"one package: 1536 bytes are 1.5 KiB", 10, {{"p.bin", 11}}, false, {"/p.bin"}, 11, "1.5"},
      {"nothing above the local code", 12, {{"p11.bin", 11}, {"p12.bin", 12}}, false, {}, 0, ""},
      {"no package list", 10, {}, true, {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::ResetWorld();
    PathHelper::SetFolders(packaged_.string(), packaged_.string(), (root_ / "persistent").string());
    std::vector<HostInfoNew> list;
    // Each file is 1536 bytes, so two packages make 3072 bytes, or 3 KiB, and one makes 1.5;
    // record 105 therefore shows both a whole and a fractional size text.
    for (const auto& [name, code] : c.packages) list.push_back(Serve(name, std::string(1536, 'a'), code));
    HostUpdateDict info = Info(list);
    // The record has no separate mark for a missing list. A missing member reads as an empty one,
    // so an empty res_info is how absence looks to the downloader.
    if (c.absentList) info.res_info.clear();
    // The server counts on from case to case, so only the difference from here belongs to this
    // one.
    const int before = server_->RequestCount();
    engine::LogCapture log;
    auto d = Downloader(info);
    std::optional<bool> ok = RunUntilDone(d->StartAsync(c.local));
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(*ok);
    const int expected = before + static_cast<int>(c.fetched.size());
    EXPECT_EQ(server_->RequestCountReaching("/", expected), expected);
    const std::vector<std::string> records = Records(log);
    if (c.fetched.empty()) {
      // With nothing to fetch the run still succeeds, but it sends the single record 104 with
      // false; 105 and 106 belong to runs that download.
      EXPECT_EQ(records, (std::vector<std::string>{"104;1.99;" + Net() + ";false"}));
      EXPECT_FALSE(AppMidManager::Instance()->IsNeedUpdateRes());
      EXPECT_TRUE(log.Has(Log::Log, "===============不需要更新！"));
      continue;
    }
    std::string access = server_->AccessLog();
    std::size_t at = 0;
    for (const std::string& path : c.fetched) {
      // The space after the path ends the match at the full name. Stepping past each hit with ++at
      // makes a repeated name find a second log line of its own, which the row with p.bin twice
      // depends on.
      at = access.find("\"GET " + path + " ", at);
      ASSERT_NE(at, std::string::npos) << path << " not fetched in order";
      ++at;
    }
    EXPECT_EQ(d->saveLocalVerInfo.code, c.savedCode);
    EXPECT_EQ(d->saveLocalVerInfo.name, "1." + std::to_string(c.savedCode));
    // TotalSize counts bytes over the whole queue, 3072 for two packages, while the record above
    // it is given in KiB.
    EXPECT_EQ(d->TotalSize, 1536 * static_cast<int>(c.fetched.size()));
    EXPECT_TRUE(AppMidManager::Instance()->IsNeedUpdateRes());
    EXPECT_EQ(records, (std::vector<std::string>{"104;1.99;" + Net() + ";true", "105;1.99;" + Net() + ";" + c.sizeText,
                                                 "106;1.99;" + Net()}));
    EXPECT_TRUE(log.Has(Log::Log, "=================更新完成"));
  }
}

TEST(BundleDownloaderNames, FileNamesKeysAndUnpacking) {
  struct Case {
    const char* key;
    const char* fileName;
    bool unpacked;
  };
  // The file name is the part between the first '#' and the next one, so "packages#a#b.zip" gives
  // "a". A name holding ".zip" anywhere is unpacked, even a.zip.part, except for cfg.zip and
  // Luas.zip. Those two are compared as whole names and with case, which is why sub/cfg.zip and
  // CFG.zip are unpacked.
  const Case cases[] = {
      {"packages#a.zip", "a.zip", true},        {"packages#sub/data.zip", "sub/data.zip", true},
      {"packages#cfg.zip", "cfg.zip", false},   {"packages#Luas.zip", "Luas.zip", false},
      {"packages#sub/cfg.zip", "sub/cfg.zip", true}, {"packages#a.zip.part", "a.zip.part", true},
      {"packages#a#b.zip", "a", false},         {"packages#bundle.ab", "bundle.ab", false},
      {"packages#CFG.zip", "CFG.zip", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(BundleDownloader::FileNameOfKey(c.key), c.fileName);
    // IsUnpacked gets the expected name, not the result of the call above, so a mistake in one
    // function does not show up as a failure of the other.
    EXPECT_EQ(BundleDownloader::IsUnpacked(c.fileName), c.unpacked);
  }
}

TEST(BundleDownloaderNames, UnsafeNamesAreRefused) {
  const fs::path dir = testsupport::MakeTestFolder("names");
  const std::string folder = dir.string() + "/";
  fs::create_directories(dir / "out");
  // This link sits inside the folder but points out of it. The text of link/x.zip breaks none of
  // the other rules, so only a look at the disk can refuse it.
  fs::create_symlink(fs::temp_directory_path(), dir / "link");
  struct Case {
    std::string name;
    const char* reason;  // empty: accepted
  };
  // Dots are judged by whole segments: "..a.zip" is an ordinary name, while ".." between slashes
  // is refused even where the path would come back inside. The reserved names count only as the
  // first segment, so sub/.trash/x.zip and .trashy.zip pass. The NUL row gives its length of 3
  // because a string built from the bare literal would stop at "a" and be accepted.
  const std::vector<Case> cases = {
      {"a.zip", ""},
      {"sub/deeper/a.zip", ""},
      {"..a.zip", ""},
      {"", "empty name"},
      {"/abs.zip", "absolute name"},
      {"../x.zip", "\"..\" segment"},
      {"a/../../x", "\"..\" segment"},
      {"a/..", "\"..\" segment"},
      {"./a.zip", "\".\" segment"},
      {"a\\..\\x", "backslash"},
      {"a//b.zip", "empty segment"},
      {"a/", "empty segment"},
      {std::string("a\0b", 3), "NUL"},
      {"C:x.zip", "drive letter"},
      {"link/x.zip", "leaves the folder"},
      {".trash/x.zip", "reserved name"},
      {".staging/x.zip", "reserved name"},
      {"sub/.trash/x.zip", ""},
      {".trashy.zip", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    std::optional<std::string> path = BundleDownloader::PackagePath(folder, c.name, &why);
    if (std::string(c.reason).empty()) {
      ASSERT_TRUE(path.has_value()) << why;
      // An accepted name is appended to the folder unchanged, with no normalising, so the folder
      // must already end in a slash.
      EXPECT_EQ(*path, folder + c.name);
    } else {
      EXPECT_FALSE(path.has_value());
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST_F(HotUpdateTest, PackagesLandByNameAndArchivesUnpackAtTheTop) {
  const std::string pw = engine::Settings::CfgZipPassword();
  // One run that mixes archives to unpack, archives kept whole and plain files. The codes all lie
  // above the local 10, so the whole list is fetched.
  std::vector<HostInfoNew> list = {
      Serve("sub/data.zip", Zip({{"from_sub.txt", "S"}, {"deep/inner.txt", "D"}}), 11),
      Serve("cfg.zip", Zip({{"kept.txt", "C"}}), 11),
      Serve("Luas.zip", Zip({{"kept2.txt", "L"}}), 11),
      Serve("pkg/cfg.zip", Zip({{"from_pkg_cfg.txt", "P"}}), 11),
      Serve("a.zip.part", Zip({{"from_part.txt", "Z"}}), 11),
      Serve("with space.bin", "spaced", 11),
      Serve("bundles/b.ab", "bundle", 12),
  };
  HostInfoNew hash = Serve("h", "hash-cut", 12);
  // The server holds the file as "h". The key built from this name has a second '#', and the name
  // ends there, so both the request and the file on disk use "h".
  hash.zip_name = "h#ignored";
  list.push_back(hash);
  auto d = Downloader(Info(list));
  std::optional<bool> ok = RunUntilDone(d->StartAsync(10));
  ASSERT_TRUE(ok.has_value());
  ASSERT_TRUE(*ok) << server_->ErrorLog();
  const fs::path hot = hot_;
  // Entries are placed relative to the hot folder, not to the folder of their archive:
  // from_sub.txt from sub/data.zip lands at the top.
  EXPECT_EQ(ReadFile(hot / "from_sub.txt"), "S");
  EXPECT_EQ(ReadFile(hot / "deep/inner.txt"), "D");
  // An unpacked archive does not stay beside its contents, whereas cfg.zip and Luas.zip remain as
  // files and their entries do not appear.
  EXPECT_FALSE(fs::exists(hot / "sub/data.zip"));
  EXPECT_TRUE(fs::exists(hot / "cfg.zip"));
  EXPECT_TRUE(fs::exists(hot / "Luas.zip"));
  EXPECT_FALSE(fs::exists(hot / "kept.txt"));
  EXPECT_EQ(ReadFile(hot / "from_pkg_cfg.txt"), "P");
  EXPECT_FALSE(fs::exists(hot / "pkg/cfg.zip"));
  EXPECT_EQ(ReadFile(hot / "from_part.txt"), "Z");
  EXPECT_EQ(ReadFile(hot / "with space.bin"), "spaced");
  // The space is percent-encoded for the request only; the file on disk keeps the plain name.
  EXPECT_NE(server_->AccessLog().find("GET /with%20space.bin "), std::string::npos);
  EXPECT_EQ(ReadFile(hot / "bundles/b.ab"), "bundle");
  EXPECT_EQ(ReadFile(hot / "h"), "hash-cut");
  EXPECT_FALSE(fs::exists(hot / BundleDownloader::kStagingFolder));
  EXPECT_EQ(d->Progress(), 100);
  // A successful StartAsync leaves the version file to the caller. This call writes it, with the
  // name and code of the last package in the list.
  d->SaveDownloadData();
  EXPECT_EQ(ReadFile(hot / "HotVersion.json"), R"({"name":"1.12","code":12})");
}

// A package gets six attempts, the first included. Each way to fail, a 404, a wrong size or a
// connection cut mid-body, uses up one of them, and after the sixth the run ends without asking
// for the next package.
TEST_F(HotUpdateTest, AttemptLoop) {
  struct Case {
    const char* label;
    int failuresBeforeServing;  // requests that find no file (404)
    bool wrongSize;
    const char* base;           // location prefix
    bool ok;
    int requestsOfFirst;
    bool secondFetched;
  };
  // 100 in the second row means never served: the run gives up after six failures, long before the
  // callback would put the file in place.
  const std::vector<Case> cases = {
      {"5 failures then success", 5, false, "", true, 6, true},
      {"6 failures: false, the next package never asked", 100, false, "", false, 6, false},
      {"size mismatch counts", 0, true, "", false, 6, false},
      {"a connection broken mid-body counts", 0, false, "/broken", false, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::ResetWorld();
    PathHelper::SetFolders(packaged_.string(), packaged_.string(), (root_ / "persistent").string());
    std::error_code ec;
    // Both folders are emptied between cases. A first.bin left on the server would turn the 404
    // cases into successes, and a HotVersion.json left by the successful case would break the
    // check that a failed run has none.
    fs::remove_all(served_, ec);
    fs::create_directories(served_);
    fs::remove_all(hot_, ec);
    fs::create_directories(hot_);
    const std::string body(20000, 'x');
    // For the size case the entry announces 20001 bytes while the server sends 20000, so the
    // transfer itself works and only the comparison fails.
    HostInfoNew first{"1.11", 11, "first.bin", static_cast<int>(body.size()) + (c.wrongSize ? 1 : 0)};
    HostInfoNew second = Serve("second.bin", "two", 12);
    if (c.failuresBeforeServing == 0) testsupport::WriteFile(served_ / "first.bin", body);
    const std::string prefix = std::string(c.base) + "/first.bin";
    const int before = server_->RequestCount(prefix);
    const int secondBefore = server_->RequestCount("/second.bin");
    engine::LogCapture log;
    auto d = Downloader(Info({first, second}, server_->Url(c.base)));
    bool served = c.failuresBeforeServing == 0;
    std::optional<bool> ok = RunUntilDone(d->StartAsync(10), [&] {
      // The failure's error line comes before the next attempt's request leaves (next frame).
      if (!served && static_cast<int>(DownloadErrors(log)) >= c.failuresBeforeServing) {
        testsupport::WriteFile(served_ / "first.bin", body);
        served = true;
      }
    });
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, c.ok);
    EXPECT_EQ(server_->RequestCountReaching(prefix, before + c.requestsOfFirst) - before, c.requestsOfFirst);
    EXPECT_EQ(server_->RequestCountReaching("/second.bin", secondBefore + 1, c.secondFetched ? 2000 : 50) - secondBefore,
              c.secondFetched ? 1 : 0);
    const int errorLines = static_cast<int>(DownloadErrors(log));
    // One line for each failed attempt: six requests of which the last succeeds give 5, and six
    // that all fail give 6.
    EXPECT_EQ(errorLines, c.requestsOfFirst - (c.ok ? 1 : 0));
    EXPECT_TRUE(log.HasContaining(Log::Error, "download bundle error:packages#first.bin====="));
    if (c.ok) {
      d->SaveDownloadData();  // what the update screen does after a success, and only then
      EXPECT_EQ(ReadFile(fs::path(hot_) / "first.bin"), body);
      EXPECT_EQ(ReadFile(fs::path(hot_) / "HotVersion.json"), R"({"name":"1.12","code":12})");
    } else {
      EXPECT_TRUE(log.Has(Log::Log, "*************更新失败"));
      // Record 106 marks a completed update, so a failed run must stop after the first two.
      EXPECT_EQ(Records(log).size(), 2u) << "104 and 105 only";
      EXPECT_FALSE(fs::exists(fs::path(hot_) / "first.bin"));
      EXPECT_FALSE(fs::exists(fs::path(hot_) / "HotVersion.json"));
    }
  }
}

// A refusal before the request still counts as an ordinary failed attempt. It is tried and logged
// six times like a network error, while the server's count stays where it was.
TEST_F(HotUpdateTest, RefusedNamesAndAMissingAddressFailWithoutAFetch) {
  struct Case {
    const char* label;
    std::string zipName;
    std::string base;  // "-" for the server
    const char* line;
  };
  // The base needs "-" as its mark for the server because the empty string is itself a tested
  // value, in the last row.
  const std::vector<Case> cases = {
      {"parent", "../x.zip", "-", "package name refused: \"..\" segment"},
      {"absolute", "/abs.zip", "-", "package name refused: absolute name"},
      {"empty", "", "-", "package name refused: empty name"},
      {"backslash", "a\\..\\x", "-", "package name refused: backslash"},
      {"no base address", "a.bin", "", "no package address: update_client_res_url is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Code 11 is above the local 10 passed below, so the entry is really selected and the refusal
    // comes from its name or address, not from a skipped package.
    HostUpdateDict info = Info({HostInfoNew{"1.11", 11, c.zipName, 3}});
    info.update_client_res_url = c.base == "-" ? server_->Url("") : c.base;
    const int before = server_->RequestCount();
    engine::LogCapture log;
    auto d = Downloader(info);
    std::optional<bool> ok = RunUntilDone(d->StartAsync(10));
    ASSERT_TRUE(ok.has_value());
    EXPECT_FALSE(*ok);
    EXPECT_EQ(server_->RequestCount(), before);
    EXPECT_EQ(DownloadErrors(log), 6u);
    EXPECT_TRUE(log.HasContaining(Log::Error, c.line));
  }
}

TEST_F(HotUpdateTest, TheOptionalDigestIsCheckedWhenGiven) {
  const std::string body = "digest me";
  const std::string sha = "eb9bd59b3d31f2ef8ba6cb51b1d3c0a2b2dbd2d2f2f18bc1bc8e58f0dc6cd2e5";  // not of body
  struct Case {
    const char* label;
    std::string digest;
    bool ok;
  };
  std::string real;
  {
    // The expected digest comes from the system's tool, not from the code under test.
    const fs::path f = root_ / "d.bin";
    testsupport::WriteFile(f, body);
    FILE* p = popen(("sha256sum " + f.string()).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[128] = {};
    ASSERT_NE(fgets(buf, sizeof buf, p), nullptr);
    pclose(p);
    // sha256sum prints the digest first and the file name after it; 32 bytes in hex are the first
    // 64 characters of the line.
    real = std::string(buf, 64);
  }
  std::string upper = real;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::vector<Case> cases = {
      {"none", "", true}, {"matching", real, true}, {"matching in upper case", upper, true}, {"other", sha, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostInfoNew p = Serve("d.bin", body, 11);
    engine::LogCapture log;
    auto d = Downloader(Info({p}));
    // As the server sends it: the member beside the others of the entry.
    ASSERT_TRUE(d->ReadPackageDigests(R"({"lastest_version":"1.11","res_info":[{"name":"1.11","code":11,"zip_name":"d.bin",)"
                                      R"("zip_size":9,"zip_sha256":")" + c.digest + R"("},{"zip_name":"other.bin"}]})"));
    std::optional<bool> ok = RunUntilDone(d->StartAsync(10));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, c.ok);
    if (!c.ok) {
      EXPECT_TRUE(log.HasContaining(Log::Error, "zip_sha256 differs from the received package"));
    }
  }
  // A digest that is not text: the reply cannot be trusted as a list of digests.
  auto d = Downloader(Info({}));
  engine::LogCapture log;
  EXPECT_FALSE(d->ReadPackageDigests(R"({"res_info":[{"zip_name":"d.bin","zip_sha256":5}]})"));
  // One bad value empties the whole map; the digests are taken together or not at all.
  EXPECT_TRUE(d->packageDigests.empty());
  EXPECT_TRUE(log.HasContaining(Log::Error, "the package digests cannot be read"));
}

TEST_F(HotUpdateTest, AFailedRunLeavesTheHotFolderAsItWas) {
  testsupport::WriteFile(fs::path(hot_) / "old.txt", "old");
  // The first archive arrives and unpacks well, and the second is never served, so its six
  // attempts fail. The first one's files must then stay out of the hot folder, both the
  // replacement and the new file.
  std::vector<HostInfoNew> list = {
      Serve("one.zip", Zip({{"old.txt", "new"}, {"added.txt", "added"}}), 11),
      HostInfoNew{"1.12", 12, "missing.zip", 10},
  };
  auto d = Downloader(Info(list));
  std::optional<bool> ok = RunUntilDone(d->StartAsync(10));
  ASSERT_TRUE(ok.has_value());
  EXPECT_FALSE(*ok);
  EXPECT_EQ(ReadFile(fs::path(hot_) / "old.txt"), "old");
  EXPECT_FALSE(fs::exists(fs::path(hot_) / "added.txt"));
  // The staging of the failed run goes with the next downloader.
  auto next = Downloader(Info({}));
  EXPECT_FALSE(fs::exists(fs::path(hot_) / BundleDownloader::kStagingFolder));
}

// The entries of the hot folder's trash.
std::vector<std::string> TrashEntries(const fs::path& hot) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(hot / TrashBin::kFolder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

// The marker file tells a complete staging from a partial one. With it, the moves may be finished
// after an interruption; without it, some packages may be missing, so the staged files are dropped
// and the old ones stay.
TEST_F(HotUpdateTest, AStagedRunCutShortIsFinishedOnlyWhenItWasWhole) {
  struct Case {
    const char* label;
    bool marker;
    const char* expected;
  };
  const Case cases[] = {{"whole: moved into place", true, "new"}, {"not whole: dropped", false, "old"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path hot = hot_;
    testsupport::WriteFile(hot / "a/file.txt", "old");
    const fs::path staging = hot / BundleDownloader::kStagingFolder;
    testsupport::WriteFile(staging / "a/file.txt", "new");
    // Only the marker's presence counts, so it is written empty.
    if (c.marker) testsupport::WriteFile(staging / BundleDownloader::kCommitMarker, "");
    BundleDownloader::RecoverStaging(hot_);
    EXPECT_EQ(ReadFile(hot / "a/file.txt"), c.expected);
    EXPECT_FALSE(fs::exists(staging));
    // The marker lies among the staged files but is not one of them, and must not be moved into
    // the hot folder along with them.
    EXPECT_FALSE(fs::exists(hot / BundleDownloader::kCommitMarker));
    // Deleting happens in the background, so the trash is looked at only once that work has ended.
    TrashBin::WaitIdle();
    EXPECT_TRUE(TrashEntries(hot).empty());
  }
}

TEST_F(HotUpdateTest, ArchiveEntriesStayInsideAndNeverGoThroughLinks) {
  // A link already in the hot folder pointing outside: a package file under it is refused when
  // moved into place, and nothing appears outside.
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  // Inside the staging folder "linked" becomes an ordinary directory, so unpacking meets no link.
  // Only the final path runs through this one, and a move that followed it would write into
  // outside.
  fs::create_symlink(outside, fs::path(hot_) / "linked");
  auto d = Downloader(Info({Serve("p.zip", Zip({{"linked/evil.txt", "E"}}), 11)}));
  engine::LogCapture log;
  std::optional<bool> ok = RunUntilDone(d->StartAsync(10));
  ASSERT_TRUE(ok.has_value());
  EXPECT_FALSE(*ok);
  EXPECT_FALSE(fs::exists(outside / "evil.txt"));
  EXPECT_TRUE(log.HasContaining(Log::Error, "the target leaves the folder"));
}

// An archive whose one entry "ln" is marked as a symbolic link to `target`; written with
// libzip, since the project's packers make no links.
std::string LinkArchive(const std::string& target, const std::string& password) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close releases the archive's reference to its source. This extra one keeps the buffer
  // alive so that it can be read afterwards; zip_source_free below gives it back.
  zip_source_keep(memory);
  zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
  auto add = [&](const char* name, const std::string& data, bool link) {
    // The last argument 0 leaves the data with the caller. libzip reads it only in zip_close, so
    // the string passed in must live until then.
    zip_source_t* src = zip_source_buffer(archive, data.data(), data.size(), 0);
    const zip_int64_t i = zip_file_add(archive, name, src, ZIP_FL_ENC_UTF_8);
    // For Unix entries the file mode sits in the upper 16 bits of the external attributes, hence
    // the shift. The mode 0120777 is what marks a symbolic link; the entry's data is then the
    // target path.
    if (link) zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    zip_file_set_encryption(archive, static_cast<zip_uint64_t>(i), ZIP_EM_TRAD_PKWARE, password.c_str());
  };
  add("ln", target, true);
  zip_close(archive);
  std::string bytes;
  zip_stat_t st;
  // The size and the bytes are known only after zip_close, which writes the archive into the
  // buffer.
  if (zip_source_stat(memory, &st) == 0 && zip_source_open(memory) == 0) {
    bytes.resize(st.size);
    zip_source_read(memory, bytes.data(), st.size);
    zip_source_close(memory);
  }
  zip_source_free(memory);
  zip_error_fini(&error);
  return bytes;
}

TEST_F(HotUpdateTest, ALinkEntryOfAnArchiveNeverBecomesALink) {
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  auto d = Downloader(Info({Serve("p.zip", LinkArchive(outside.string(), engine::Settings::CfgZipPassword()), 11)}));
  std::optional<bool> ok = RunUntilDone(d->StartAsync(10));
  ASSERT_TRUE(ok.has_value());
  ASSERT_TRUE(*ok);
  // Unpacked as the plain file it is stored as, never as a link.
  EXPECT_FALSE(fs::is_symlink(fs::path(hot_) / "ln"));
  // is_regular_file follows links, so this check says something only together with the is_symlink
  // check before it.
  EXPECT_TRUE(fs::is_regular_file(fs::path(hot_) / "ln"));
  EXPECT_EQ(ReadFile(fs::path(hot_) / "ln"), outside.string());
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(HotUpdateTest, WriteAndUnpackOfALargePackageAreSpreadOverFrames) {
  std::map<std::string, std::string> files;
  // 200 files of 4000 bytes make 800000 bytes, and at 65536 a frame that is a little over 12
  // frames of unpacking.
  for (int i = 0; i < 200; ++i) files["many/f" + std::to_string(i) + ".txt"] = std::string(4000, static_cast<char>('a' + i % 26));
  const std::string package = Zip(files);
  BundleDownloader::bytesPerFrame = 64 * 1024;
  auto d = Downloader(Info({Serve("big.zip", package, 11)}));
  // Minus one means that the download has not ended yet; afterwards it holds the frame in which
  // the request was first seen as done.
  int downloadFrames = -1;
  int frames = 0;
  engine::Task<bool> task = d->StartAsync(10);
  std::optional<bool> ok = RunUntilDone(task, [&] {
    ++frames;
    // There is no request object until the first package is asked for. Once downloadFrames is set,
    // neither condition goes on to touch webRequest, so it may be replaced or dropped during the
    // unpack.
    if (downloadFrames < 0 && !d->webRequest) return;
    if (downloadFrames < 0 && d->webRequest->Request && d->webRequest->Request->isDone()) downloadFrames = frames;
  });
  ASSERT_TRUE(ok.has_value());
  ASSERT_TRUE(*ok);
  ASSERT_GE(downloadFrames, 0);
  // 800 KB of entries at 64 KiB a frame, plus the archive's write: a dozen frames at least.
  EXPECT_GE(frames - downloadFrames, 12);
  EXPECT_EQ(ReadFile(fs::path(hot_) / "many/f199.txt"), std::string(4000, static_cast<char>('a' + 199 % 26)));
}

// The unpack's temporary files below root.
std::size_t HalfFiles(const fs::path& root) {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind(".unz", 0) == 0) ++n;
  return n;
}

TEST_F(HotUpdateTest, OneLargeEntryIsUnpackedAcrossFramesWithinTheFrameBudget) {
  const std::string big = testsupport::Noise(1 << 20);
  BundleDownloader::bytesPerFrame = 64 * 1024;
  auto d = Downloader(Info({Serve("one.zip", Zip({{"big.bin", big}, {"small.txt", "s"}}), 11)}));
  const fs::path staging = fs::path(hot_) / BundleDownloader::kStagingFolder;
  int framesInsideTheEntry = 0;
  std::optional<bool> ok = RunUntilDone(d->StartAsync(10), [&] {
    // The entry must be under its temporary name and not yet under its own: big.bin may appear
    // only once it is whole.
    if (HalfFiles(staging) == 1 && !fs::exists(staging / "big.bin")) ++framesInsideTheEntry;
  });
  ASSERT_TRUE(ok.has_value());
  ASSERT_TRUE(*ok);
  // 1 MiB at 64 KiB a frame: the entry's file is carried over from frame to frame.
  EXPECT_GE(framesInsideTheEntry, 15);
  EXPECT_EQ(ReadFile(fs::path(hot_) / "big.bin"), big);
  EXPECT_EQ(ReadFile(fs::path(hot_) / "small.txt"), "s");
  EXPECT_EQ(HalfFiles(hot_), 0u);
}

TEST_F(HotUpdateTest, AnUnpackFailingMidwayRecordsNothingAndLeavesNoHalfFile) {
  // An older file with the name of the damaged entry shows whether a partial unpack reaches the
  // installed version.
  testsupport::WriteFile(fs::path(hot_) / "b_big.bin", "old");
  std::string package = Zip({{"a_first.txt", "first"}, {"b_big.bin", testsupport::Noise(600000)}, {"c_after.txt", "after"}});
  package[package.size() / 2] ^= 0x5a;  // inside the large entry's encrypted data
  BundleDownloader::bytesPerFrame = 64 * 1024;
  auto d = Downloader(Info({Serve("bad.zip", package, 11)}));
  engine::LogCapture log;
  std::size_t halfFilesSeen = 0;
  // The maximum over the frames is kept, since the temporary file is gone by the end. It must be
  // exactly 1: zero would mean the failure came before the entry was carried over a frame, and
  // more would mean that repeated attempts pile up leftovers.
  std::optional<bool> ok = RunUntilDone(d->StartAsync(10), [&] { halfFilesSeen = std::max(halfFilesSeen, HalfFiles(hot_)); });
  ASSERT_TRUE(ok.has_value());
  EXPECT_FALSE(*ok);
  EXPECT_EQ(halfFilesSeen, 1u) << "the failure came while the entry was carried across frames";
  // A failed unpack is retried like a failed download, with a fresh fetch, so it gives six lines
  // as well.
  EXPECT_EQ(DownloadErrors(log), 6u);
  EXPECT_TRUE(log.HasContaining(Log::Error, "download bundle error:packages#bad.zip=====cannot unpack bad.zip"));
  EXPECT_EQ(HalfFiles(hot_), 0u);
  EXPECT_EQ(ReadFile(fs::path(hot_) / "b_big.bin"), "old");
  // The entry before the damaged one unpacked without trouble but was only staged, so it must not
  // show in the hot folder.
  EXPECT_FALSE(fs::exists(fs::path(hot_) / "a_first.txt"));
  EXPECT_FALSE(fs::exists(fs::path(hot_) / "c_after.txt"));
  EXPECT_FALSE(fs::exists(fs::path(hot_) / ".download.part"));
  EXPECT_FALSE(fs::exists(fs::path(hot_) / "HotVersion.json"));
  auto next = Downloader(Info({}));
  EXPECT_FALSE(fs::exists(fs::path(hot_) / BundleDownloader::kStagingFolder));
}

TEST_F(HotUpdateTest, ListingAndMovingStagedFilesKeepToTheFrameTime) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 320; ++i) files["many/f" + std::to_string(i) + ".txt"] = "x";
  auto d = Downloader(Info({Serve("many.zip", Zip(files), 11)}));
  // With no time allowed, a frame still does one step, so the work always advances. The value
  // belongs to the class, not to the downloader, and is set before the run starts.
  BundleDownloader::frameMicros = 0;  // each frame lists or moves one step of 16 files
  const fs::path marker = fs::path(hot_) / BundleDownloader::kStagingFolder / BundleDownloader::kCommitMarker;
  int commitFrames = 0;
  // The marker is there while files are listed and moved, so counting the frames that see it
  // measures this last phase without the download or the unpack.
  std::optional<bool> ok = RunUntilDone(d->StartAsync(10), [&] { commitFrames += fs::exists(marker) ? 1 : 0; });
  ASSERT_TRUE(ok.has_value());
  ASSERT_TRUE(*ok);
  // 320 files listed 16 a frame, then moved 16 a frame.
  EXPECT_GE(commitFrames, 2 * 320 / 16 - 1);
  EXPECT_EQ(ReadFile(fs::path(hot_) / "many/f319.txt"), "x");
  EXPECT_FALSE(fs::exists(fs::path(hot_) / BundleDownloader::kStagingFolder));
}

TEST_F(HotUpdateTest, ProgressGrowsWhileASlowPackageArrives) {
  auto d = Downloader(Info({Serve("slow.bin", std::string(200000, 's'), 11)}, server_->Url("/slow")));
  std::vector<int> seen;
  std::optional<bool> ok = RunUntilDone(d->StartAsync(10), [&] { seen.push_back(d->Progress()); });
  ASSERT_TRUE(ok.has_value());
  ASSERT_TRUE(*ok);
  ASSERT_FALSE(seen.empty());
  // Progress may stand still but not fall back. The next check needs a value strictly between 0
  // and 100, which a jump from start to end would not give.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int p) { return p > 0 && p < 100; }));
  EXPECT_EQ(seen.back(), 100);
}

TEST_F(HotUpdateTest, WrongPasswordFailsTheUnpackAndDeletesTheArchive) {
  // The bytes and the size are as announced, so the download passes and the failure comes from the
  // unpack. The archive and the partial download must be gone even so.
  auto d = Downloader(Info({Serve("p.zip", Zip({{"x.txt", "X"}}, "not-the-build-password"), 11)}));
  std::optional<bool> ok = RunUntilDone(d->StartAsync(10));
  ASSERT_TRUE(ok.has_value());
  EXPECT_FALSE(*ok);
  EXPECT_FALSE(fs::exists(fs::path(hot_) / "x.txt"));
  EXPECT_FALSE(fs::exists(fs::path(hot_) / "p.zip"));
  EXPECT_FALSE(fs::exists(fs::path(hot_) / ".download.part"));
}


TEST_F(HotUpdateTest, OlderFilesReplacedGoThroughTheTrashAndAreGoneAfterwards) {
  // Replaced: a file of the installed version by an unpacked entry and by a package kept whole,
  // and within the run a file of the first package by the second's.
  const fs::path hot = hot_;
  testsupport::WriteFile(hot / "a/old.bin", testsupport::Noise(300000));
  testsupport::WriteFile(hot / "Luas.zip", "old scripts");
  testsupport::WriteFile(hot / "keep.txt", "kept");
  // A hard link is a second name for the same data. It lets the test recognise the old file in the
  // trash, and its link count later tells whether another name still holds the data.
  fs::create_hard_link(hot / "a/old.bin", root_ / "witness");  // sees when the old file's data goes
  const std::vector<HostInfoNew> list = {
      Serve("p11.zip", Zip({{"a/old.bin", "new"}, {"same.txt", "11"}}), 11),
      Serve("dup.bin", "dup", 11),
      Serve("p12.zip", Zip({{"same.txt", "12"}}), 12),
      Serve("Luas.zip", "new scripts", 12),
      Serve("dup.bin", "dup", 12),  // the same name again: it replaces the staged first one
  };
  auto d = Downloader(Info(list));
  // Holding the trash keeps its entries from being deleted, so they can be inspected after the
  // run.
  TrashBin::Hold(true);
  std::optional<bool> ok = RunUntilDone(d->StartAsync(10));
  ASSERT_TRUE(ok.has_value());
  ASSERT_TRUE(*ok) << server_->ErrorLog();
  // The old file was set aside whole, not freed where it lay.
  const std::vector<std::string> held = TrashEntries(hot);
  EXPECT_TRUE(std::any_of(held.begin(), held.end(), [&](const std::string& n) {
    // equivalent compares file identity, not names or contents, so the entry is found whatever it
    // is called in the trash and a copy would not pass.
    return fs::equivalent(hot / TrashBin::kFolder / n, root_ / "witness");
  }));
  EXPECT_EQ(ReadFile(hot / "a/old.bin"), "new");
  // Both archives contain same.txt; the later package in the list wins, already within the staging
  // folder.
  EXPECT_EQ(ReadFile(hot / "same.txt"), "12");
  EXPECT_EQ(ReadFile(hot / "Luas.zip"), "new scripts");
  EXPECT_EQ(ReadFile(hot / "dup.bin"), "dup");
  EXPECT_EQ(ReadFile(hot / "keep.txt"), "kept");
  EXPECT_FALSE(fs::exists(hot / ".download.part"));
  EXPECT_FALSE(fs::exists(hot / BundleDownloader::kStagingFolder));
  // Nothing ends the hold by hand; WaitIdle is what lets the kept entries go.
  TrashBin::WaitIdle();
  EXPECT_TRUE(TrashEntries(hot).empty());
  // Down to 1, only the witness itself is left, so the old data would be freed on deleting it.
  EXPECT_EQ(fs::hard_link_count(root_ / "witness"), 1u) << "the old file is still held somewhere";
}

TEST_F(HotUpdateTest, WhatAKilledRunLeftIsDeletedOffTheMainThreadAtTheNextStart) {
  const fs::path hot = hot_;
  const fs::path trash = hot / TrashBin::kFolder;
  testsupport::WriteFile(trash / "p1x00000000-3", testsupport::Noise(200000));
  testsupport::WriteFile(trash / "p1x00000000-4/deep/f.bin", "f");
  testsupport::WriteFile(hot / ".download.part", testsupport::Noise(200000));
  testsupport::WriteFile(hot / "game.txt", "game");
  // The name only begins like the trash folder's, so the cleaning must leave it alone.
  testsupport::WriteFile(hot / ".trash.txt", "game too");
  // One of this process's own entries, set aside and not yet handed over: never a leftover.
  testsupport::WriteFile(hot / "aside.txt", "aside");
  // SetAside moves the file into the trash and returns its new path; until that path is passed to
  // Delete, the entry still belongs to its caller.
  const std::optional<std::string> own = TrashBin::SetAside(hot_, (hot / "aside.txt").string());
  ASSERT_TRUE(own.has_value());

  auto d = Downloader(Info({}));
  // Checked before WaitIdle: the partial download must already have left its place when the
  // constructor returns, while freeing its data may come later.
  EXPECT_FALSE(fs::exists(hot / ".download.part")) << "taken out of the way at once";
  TrashBin::WaitIdle();
  // The two entries placed there by hand are gone and the one set aside by this process remains,
  // so leftovers are told apart by who made them.
  EXPECT_EQ(TrashEntries(hot), std::vector<std::string>{fs::path(*own).filename().string()});
  EXPECT_EQ(ReadFile(*own), "aside");
  EXPECT_EQ(ReadFile(hot / "game.txt"), "game");
  EXPECT_EQ(ReadFile(hot / ".trash.txt"), "game too");
  TrashBin::Delete(*own);
  TrashBin::WaitIdle();
  EXPECT_TRUE(TrashEntries(hot).empty());
}

TEST_F(HotUpdateTest, APackageWhoseFilesWouldLandInTheTrashMovesNothing) {
  testsupport::WriteFile(fs::path(hot_) / "a.txt", "old");
  // One entry is harmless and one would land in the trash folder. The old a.txt has to survive, so
  // the staged paths are checked before the first move rather than one at a time as they are
  // moved.
  auto d = Downloader(Info({Serve("p.zip", Zip({{"a.txt", "new"}, {".trash/p1x0-1", "game data?"}}), 11)}));
  engine::LogCapture log;
  std::optional<bool> ok = RunUntilDone(d->StartAsync(10));
  ASSERT_TRUE(ok.has_value());
  EXPECT_FALSE(*ok);
  EXPECT_TRUE(log.HasContaining(Log::Error, "staged file .trash/p1x0-1 refused: reserved name"));
  EXPECT_EQ(ReadFile(fs::path(hot_) / "a.txt"), "old");
  EXPECT_FALSE(fs::exists(fs::path(hot_) / TrashBin::kFolder / "p1x0-1"));
}

TEST_F(HotUpdateTest, AMoveFailingMidwayIsReportedAndPutsTheOlderFileBack) {
  std::map<std::string, std::string> files;
  char name[32];
  for (int i = 0; i < 40; ++i) {
    // The two-digit numbers make the names sort like the numbers, so f39 comes last and f00 first.
    std::snprintf(name, sizeof name, "many/f%02d.txt", i);
    files[name] = "new";
  }
  const fs::path hot = hot_;
  testsupport::WriteFile(hot / "many/f39.txt", "old");
  auto d = Downloader(Info({Serve("many.zip", Zip(files), 11)}));
  BundleDownloader::frameMicros = 0;  // one step of 16 moves a frame
  const fs::path staging = hot / BundleDownloader::kStagingFolder;
  bool cut = false;
  engine::LogCapture log;
  std::optional<bool> ok = RunUntilDone(d->StartAsync(10), [&] {
    // Once the moves began, the last staged file vanishes before its turn.
    if (!cut && fs::exists(staging / BundleDownloader::kCommitMarker) && fs::exists(hot / "many/f00.txt")) {
      ASSERT_TRUE(fs::remove(staging / "many/f39.txt"));
      cut = true;
    }
  });
  // A fatal check inside the callback leaves only the callback, so this one stops the test if the
  // staged file was not removed.
  ASSERT_TRUE(cut);
  ASSERT_TRUE(ok.has_value());
  EXPECT_FALSE(*ok);
  EXPECT_TRUE(log.HasContaining(Log::Error, "the packages cannot be moved into place\ncannot move many/f39.txt into place"));
  EXPECT_FALSE(log.HasContaining(Log::Log, "更新完成"));
  // The old file is set aside before its replacement is moved in, so when that move fails it has
  // to be put back, not left in the trash.
  EXPECT_EQ(ReadFile(hot / "many/f39.txt"), "old");
  EXPECT_FALSE(fs::exists(hot / "HotVersion.json"));
  TrashBin::WaitIdle();
  EXPECT_TRUE(TrashEntries(hot).empty());
}

}  // namespace
}  // namespace hottest
