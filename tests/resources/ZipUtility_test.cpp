/*
 * Builds zip archives, unpacks them through ZipUtility and compares the folder left on disk, the
 * callback sequence and the captured log lines with exact expectations. Archive makes the input
 * bytes, Recorder notes the callbacks, and Tree and Read look at the result. The fixture gives a
 * test its own folder and an output path below it that does not exist yet, so a test can also tell
 * whether anything was created there. The later tests drive the same unpack in slices through
 * ZipUtility::Unpacker and hold it to the end state of a one-call unpack.
 */
#include "resources/ZipUtility.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/log.h"
#include "engine/zip/zip_writer.h"
#include "tests/support/zip_fixtures.h"

namespace fs = std::filesystem;
using engine::LogCapture;
using engine::LogType;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct Entry {
  std::string name;
  std::string data;  // ignored for folders (names ending in "/")
};

// Entries are added in the order given, which the callback and stop-at-failure checks rely on.
// Level 0 stores the data unchanged, so a test can find and damage it inside the archive.
Bytes Archive(const std::vector<Entry>& entries, const std::string& password = {}, int level = 6) {
  auto writer = engine::zip::ZipWriter::ToMemory(password, level);
  for (const Entry& e : entries) {
    // The empty check comes first because back() on an empty string is undefined.
    if (!e.name.empty() && e.name.back() == '/') {
      writer.AddDirectory(e.name);
    } else {
      writer.AddFile(e.name, std::string_view(e.data));
    }
  }
  return writer.Finish();
}

// A file that cannot be opened reads as "", so a comparison with non-empty text also proves that
// the file exists.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Creates missing parent folders and truncates an existing file. The temporary stream closes at
// the end of its statement, so the text is on disk when the function returns.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every path under root, relative, sorted: "what the folder looks like".
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> out;
  // Iterating a missing folder would throw. An empty list therefore means "missing or empty"; a
  // test that cares which must ask the file system.
  if (!fs::exists(root)) return out;
  // Iteration order is unspecified, hence the sort below. Links to folders are listed but not
  // entered.
  for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

// Keeps the callbacks as text in the order they arrive, so one vector comparison checks names,
// order and number at once. With refuse set, every entry is turned down before it is unpacked.
struct Recorder : ZipUtility::UnzipCallback {
  std::vector<std::string> calls;
  bool refuse = false;
  bool OnPreUnzip(const engine::zip::EntryInfo& e) override {
    calls.push_back("pre " + e.name);
    return !refuse;
  }
  void OnPostUnzip(const engine::zip::EntryInfo& e) override { calls.push_back("post " + e.name); }
  void OnFinished(bool result) override { calls.push_back(result ? "finished true" : "finished false"); }
};

class ZipUtilityTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart; the removal below clears what an aborted
    // run with the same id may have left.
    base = fs::temp_directory_path() /
           ("ziputil_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base);
    fs::create_directories(base);
    // The trailing slash lets the tests append entry names directly, as in out + "a.txt". The
    // folder itself is left for the unpack to create.
    out = (base / "out").string() + "/";
  }
  void TearDown() override { fs::remove_all(base); }

  fs::path base;
  std::string out;
};

}  // namespace

TEST_F(ZipUtilityTest, UnpacksIntoANewFolderAndReportsEachFile) {
  Bytes zip = Archive({{"d/", ""}, {"d/a.txt", "alpha"}, {"top.txt", "top"}}, "pw");
  Recorder rec;
  EXPECT_TRUE(ZipUtility::UnzipFile(zip, out, "pw", &rec));
  EXPECT_EQ(Read(out + "d/a.txt"), "alpha");
  EXPECT_EQ(Read(out + "top.txt"), "top");
  EXPECT_EQ(Tree(out), (std::vector<std::string>{"d", "d/a.txt", "top.txt"}));  // no temporary files left
  // A folder entry gets a "pre" call but no "post" call, and "finished" comes once, at the end.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"pre d/", "pre d/a.txt", "post d/a.txt", "pre top.txt",
                                                 "post top.txt", "finished true"}));
}

TEST_F(ZipUtilityTest, AllThreeInputFormsUnpackAndReplaceExistingFiles) {
  Bytes zip = Archive({{"a.txt", "new"}});
  std::string path = (base / "in.zip").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE(form);
    // Put back in every round; otherwise the "new" left by the previous form would pass for the
    // work of this one.
    Write(out + "a.txt", "old");
    // Form 0 reads by path, form 1 takes over an open stream, form 2 reads bytes from memory.
    bool ok = form == 0   ? ZipUtility::UnzipFile(path, out)
              : form == 1 ? ZipUtility::UnzipFile(std::make_unique<std::ifstream>(path, std::ios::binary), out)
                          : ZipUtility::UnzipFile(std::span<const std::uint8_t>(zip), out);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Read(out + "a.txt"), "new");
  }
}

// The tested entry sits between a folder and a good file, so "ok/good.txt" shows that the unpack
// goes on after a skipped name.
TEST_F(ZipUtilityTest, NamesAreNormalisedAndThoseLeavingTheFolderSkippedWithAFalseResult) {
  // The output folder sits two levels down so that "../" and "../../" land on watched folders.
  std::string deep = (base / "one" / "two").string() + "/";
  fs::create_directories(deep);
  struct Case {
    std::string name;
    std::string landsAt;  // relative to the output folder; empty: skipped
    std::string reason;   // of the skip line
  };
  // What counts is where a name ends up and whether it climbs above the root on the way.
  // "ok/x/../../up.txt" goes ok, ok/x, ok, root and lands as "up.txt"; "a/../../b" goes a, root,
  // then above the root, and is skipped. Backslashes separate like slashes.
  const std::vector<Case> cases = {
      {"ok\\back.txt", "ok/back.txt", ""},
      {"./ok/./dot.txt", "ok/dot.txt", ""},
      {"d/../in.txt", "in.txt", ""},
      {"a\\..\\b", "b", ""},
      {"ok/x/../../up.txt", "up.txt", ""},
      {"../x", "", "outside the output folder"},
      {"a/../../b", "", "outside the output folder"},
      {"..\\x", "", "outside the output folder"},
      {"../", "", "outside the output folder"},
      {"/abs", "", "absolute name"},
      {"\\abs", "", "absolute name"},
      {"C:/x", "", "absolute name"},
      {"a/..", "", "empty name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the unpack and compared once the landed entry and ok/ are removed again, so a
    // stray file anywhere under base shows up.
    auto before = Tree(base);
    Bytes zip = Archive({{"ok/", ""}, {c.name, "entry"}, {"ok/good.txt", "good"}});
    LogCapture log;
    Recorder rec;
    const bool landed = !c.landsAt.empty();
    EXPECT_EQ(ZipUtility::UnzipFile(zip, deep, "", &rec), landed);
    EXPECT_EQ(rec.calls.back(), landed ? "finished true" : "finished false");
    EXPECT_EQ(Read(deep + "ok/good.txt"), "good");
    if (landed) {
      EXPECT_EQ(log.Count(LogType::Error), 0u);
      EXPECT_EQ(Read(deep + c.landsAt), "entry");
      fs::remove(deep + c.landsAt);
    } else {
      // Comparing the whole list demands exactly one error line for a skipped entry.
      EXPECT_EQ(log.Messages(LogType::Error),
                std::vector<std::string>{"[ZipUtility.UnzipFile]: skipped entry \"" + c.name + "\": " + c.reason});
    }
    fs::remove_all(deep + "ok");
    EXPECT_EQ(Tree(base), before) << "something was written besides ok/ and the entry";
  }
  // This path lies outside base, where the tree comparison could not see it.
  EXPECT_FALSE(fs::exists("/abs"));
}

TEST_F(ZipUtilityTest, AnEntryNamingTheOutputFolderItselfIsSkippedHarmlessly) {
  // Folder entries and file entries alike: "." used to fail the whole unpack.
  for (const char* name : {"./", "d/../", ".", "./.", ".\\"}) {
    SCOPED_TRACE(name);
    Recorder calls;
    LogCapture log;
    EXPECT_TRUE(ZipUtility::UnzipFile(Archive({{name, "x"}, {"a.txt", "a"}}), out, "", &calls));
    EXPECT_EQ(Tree(out), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(calls.calls.back(), "finished true");
    EXPECT_EQ(log.Count(LogType::Error), 0u);
    fs::remove_all(out);
  }
}

// Open file descriptors of this process.
std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(ZipUtilityTest, AStronglyEncryptedEntryIsRefusedAndLeaksNothing) {
  const fs::path file = base / "aes.zip";
  const Bytes bytes = testsupport::AesArchive("a.txt", "sealed", "pw");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Counted after the archive's writing stream has closed. One descriptor lost per attempt would
  // show as five more at the end.
  const std::size_t before = OpenDescriptors();
  for (int i = 0; i < 5; ++i) {
    LogCapture log;
    EXPECT_FALSE(ZipUtility::UnzipFile(file.string(), out, "pw"));
    EXPECT_TRUE(log.HasContaining(LogType::Error, "[ZipUtility.UnzipFile]: entry \"a.txt\": Encryption method not supported"))
        << (log.entries().empty() ? "" : log.entries()[0].message);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(Tree(out), std::vector<std::string>{});
}

TEST_F(ZipUtilityTest, AnEntryNameAtTheFileNameLimitUnpacks) {
  // pathconf answers -1 when there is no limit or the query fails; 255 then stands in.
  const long limit = ::pathconf(base.c_str(), _PC_NAME_MAX);
  const std::string longest(static_cast<std::size_t>(limit > 0 ? limit : 255), 'n');
  // Makes the top-level entry a replacement while the nested one is new. At this length a
  // temporary name formed by adding to the entry's name would be too long for the file system.
  Write(out + longest, "old");
  LogCapture log;
  EXPECT_TRUE(ZipUtility::UnzipFile(Archive({{"d/", ""}, {longest, "top"}, {"d/" + longest, "nested"}}), out));
  EXPECT_EQ(log.Count(LogType::Error), 0u);
  EXPECT_EQ(Read(out + longest), "top");
  EXPECT_EQ(Read(out + "d/" + longest), "nested");
  EXPECT_EQ(Tree(out), (std::vector<std::string>{"d", "d/" + longest, longest}));  // no temporary files left
}

TEST_F(ZipUtilityTest, AnEntryReachingOutThroughALinkIsSkipped) {
  fs::create_directories(base / "elsewhere");
  fs::create_directories(out);
  // "link/evil.txt" has no ".." in it; only the link on disk shows that it leads out of the
  // folder.
  fs::create_directory_symlink(base / "elsewhere", out + "link");
  LogCapture log;
  EXPECT_FALSE(ZipUtility::UnzipFile(Archive({{"link/evil.txt", "x"}, {"fine.txt", "y"}}), out));
  EXPECT_TRUE(log.Has(LogType::Error, "[ZipUtility.UnzipFile]: skipped entry \"link/evil.txt\": outside the output folder"));
  EXPECT_TRUE(fs::is_empty(base / "elsewhere"));
  EXPECT_EQ(Read(out + "fine.txt"), "y");
}

TEST_F(ZipUtilityTest, WrongPasswordLogsTwoLinesAndKeepsWhatCameBefore) {
  // The folder entry comes before the first encrypted data, so it is still created when the
  // password is wrong; the tree check below expects exactly that.
  Bytes zip = Archive({{"first/", ""}, {"first/a.txt", "a"}}, "right");
  for (const std::string password : {"wrong", ""}) {
    SCOPED_TRACE(password);
    fs::remove_all(out);
    LogCapture log;
    Recorder rec;
    EXPECT_FALSE(ZipUtility::UnzipFile(zip, out, password, &rec));
    auto errors = log.Messages(LogType::Error);
    // Must stop the test here, since the next lines index both messages.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("ZipError: ", 0), 0u) << errors[0];
    // "ZipError: " is 10 characters long, so substr(10) leaves the bare message, which the second
    // line has to repeat after its own prefix.
    EXPECT_EQ(errors[1], "[ZipUtility.UnzipFile]: " + errors[0].substr(10));
    EXPECT_EQ(rec.calls.back(), "finished false");
    EXPECT_EQ(std::count(rec.calls.begin(), rec.calls.end(), "finished false"), 1);
    EXPECT_EQ(Tree(out), (std::vector<std::string>{"first"}));
  }
}

TEST_F(ZipUtilityTest, AFailingEntryNeverDestroysTheGoodFileItWouldReplace) {
  Bytes zip = Archive({{"keep.txt", "replacement text"}}, "", 0);
  auto at = std::search(zip.begin(), zip.end(), std::begin("replacement"), std::end("replacement") - 1);
  ASSERT_NE(at, zip.end());
  *(at + 3) ^= 0x01;  // stored data: the entry now fails its CRC
  Write(out + "keep.txt", "good data");
  LogCapture log;
  // The CRC can only be judged once the data has been read to its end, so the old file has to stay
  // in place until then.
  EXPECT_FALSE(ZipUtility::UnzipFile(zip, out));
  EXPECT_TRUE(log.HasContaining(LogType::Error, "CRC error"));
  EXPECT_EQ(Read(out + "keep.txt"), "good data");
  EXPECT_EQ(Tree(out), (std::vector<std::string>{"keep.txt"}));
}

TEST_F(ZipUtilityTest, AFileWithoutItsFolderFailsUnlessTheFolderExists) {
  Bytes zip = Archive({{"a.txt", "a"}, {"sub/b.txt", "b"}, {"c.txt", "c"}});
  {
    LogCapture log;
    EXPECT_FALSE(ZipUtility::UnzipFile(zip, out));
    EXPECT_EQ(log.Count(LogType::Error), 2u);
    EXPECT_EQ(Tree(out), (std::vector<std::string>{"a.txt"}));
  }
  fs::create_directories(out + "sub");
  // The same archive succeeds once the folder exists, replacing the a.txt left by the first
  // attempt.
  EXPECT_TRUE(ZipUtility::UnzipFile(zip, out));
  EXPECT_EQ(Tree(out), (std::vector<std::string>{"a.txt", "c.txt", "sub", "sub/b.txt"}));
}

TEST_F(ZipUtilityTest, EmptyArchiveAndRefusingCallbackWriteNothing) {
  EXPECT_TRUE(ZipUtility::UnzipFile(Archive({}), out));
  EXPECT_TRUE(fs::is_directory(out));
  EXPECT_TRUE(fs::is_empty(out));

  Recorder refuse;
  refuse.refuse = true;
  // A refusal is no failure. "d/a" is still offered although its folder was refused, and the
  // result stays true.
  EXPECT_TRUE(ZipUtility::UnzipFile(Archive({{"d/", ""}, {"d/a", "a"}}), out, "", &refuse));
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_EQ(refuse.calls, (std::vector<std::string>{"pre d/", "pre d/a", "finished true"}));
}

TEST_F(ZipUtilityTest, MissingOrUnreadableInputsFailOnce) {
  std::string notZip = (base / "not.zip").string();
  Write(notZip, "this is not a zip archive at all");
  struct Case {
    const char* what;
    std::function<bool(Recorder*)> call;
    std::size_t errorLines;
  };
  // An empty argument fails without a log line, an input that cannot be opened logs one, and
  // content that is no archive logs two. The second case passes a bad archive with an empty output
  // and still expects no line, so the output is checked before the archive is parsed.
  const std::vector<Case> cases = {
      {"empty path", [&](Recorder* r) { return ZipUtility::UnzipFile(std::string(), out, "", r); }, 0},
      {"empty output (path)", [&](Recorder* r) { return ZipUtility::UnzipFile(notZip, "", "", r); }, 0},
      {"null stream", [&](Recorder* r) { return ZipUtility::UnzipFile(std::unique_ptr<std::istream>(), out, "", r); }, 0},
      {"empty bytes", [&](Recorder* r) { return ZipUtility::UnzipFile(std::span<const std::uint8_t>(), out, "", r); }, 0},
      {"no such file", [&](Recorder* r) { return ZipUtility::UnzipFile((base / "none.zip").string(), out, "", r); }, 1},
      {"a folder", [&](Recorder* r) { return ZipUtility::UnzipFile(base.string(), out, "", r); }, 1},
      {"not a zip", [&](Recorder* r) { return ZipUtility::UnzipFile(notZip, out, "", r); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    Recorder rec;
    EXPECT_FALSE(c.call(&rec));
    // An early exit, too, owes the callback its one "finished false" and no entry calls.
    EXPECT_EQ(rec.calls, std::vector<std::string>{"finished false"});
    EXPECT_EQ(log.Count(LogType::Error), c.errorLines);
    if (c.errorLines > 0) {
      EXPECT_EQ(log.Messages(LogType::Error).back().rfind("[ZipUtility.UnzipFile]: ", 0), 0u);
    }
  }
}

TEST_F(ZipUtilityTest, StreamingAssetsEntryIsJoinedWithASeparator) {
  // Without a trailing slash, plain concatenation would give "plainStreamingAssets" beside the
  // folder instead of a file in it.
  std::string noSlash = (base / "plain").string();
  EXPECT_TRUE(ZipUtility::UnzipFile(Archive({{"StreamingAssets", "manifest"}}), noSlash));
  EXPECT_EQ(Read(noSlash + "/StreamingAssets"), "manifest");
}

TEST_F(ZipUtilityTest, ZipPacksFilesAndFoldersThatUnzipRestores) {
  Write(base / "src" / "d" / "a.txt", "A");
  Write(base / "src" / "d" / "sub" / "b.txt", "B");
  Write(base / "src" / "top.txt", "T");
  std::string zipPath = (base / "packed.zip").string();
  LogCapture log;
  EXPECT_TRUE(ZipUtility::Zip({(base / "src" / "d").string(), (base / "src" / "top.txt").string()}, zipPath, "pw"));
  EXPECT_TRUE(log.Has(LogType::Log, "ZipDirectory, _path=" + (base / "src" / "d").string()));
  EXPECT_TRUE(log.Has(LogType::Log, "zip from_file_path=d"));
  EXPECT_TRUE(log.Has(LogType::Log, "zip from_dir_path=d"));

  auto reader = engine::zip::ZipReader::OpenFile(zipPath, "pw");
  std::vector<std::string> names;
  for (const auto& e : reader.Entries()) names.push_back(e.name);
  // A packed folder appears under its last path component, not its full path, and each folder
  // entry precedes its contents. The unpack below depends on that order, because files do not
  // create their folders.
  EXPECT_EQ(names, (std::vector<std::string>{"d/", "d/a.txt", "d/sub/", "d/sub/b.txt", "top.txt"}));
  EXPECT_TRUE(ZipUtility::UnzipFile(zipPath, out, "pw"));
  EXPECT_EQ(Read(out + "d/sub/b.txt"), "B");
  EXPECT_EQ(Read(out + "top.txt"), "T");
}

TEST_F(ZipUtilityTest, ZipFailsWithoutLeavingAnArchive) {
  // Collects all results instead of the last one, so the size shows when the callback was not
  // called at all.
  struct Finished : ZipUtility::ZipCallback {
    std::vector<bool> results;
    void OnFinished(bool r) override { results.push_back(r); }
  } cb;
  std::string zipPath = (base / "packed.zip").string();
  EXPECT_FALSE(ZipUtility::Zip({(base / "missing").string()}, zipPath, "", &cb));
  EXPECT_FALSE(fs::exists(zipPath));
  EXPECT_EQ(cb.results, std::vector<bool>{false});
  EXPECT_FALSE(ZipUtility::Zip({}, "", "", &cb));
  EXPECT_EQ(cb.results.size(), 1u);  // an empty output name does nothing at all
}

namespace {

// The stream is closed before the path is returned, so an unpacker can open the complete archive
// at once.
std::string WriteArchive(const fs::path& path, const Bytes& zip) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
  return path.string();
}

// Temporary files of the unpack left anywhere below root.
std::vector<std::string> Leftovers(const fs::path& root) {
  std::vector<std::string> out;
  // rfind with position 0 matches only at the start, so this picks file names beginning with
  // ".unz".
  for (const std::string& p : Tree(root))
    if (fs::path(p).filename().string().rfind(".unz", 0) == 0) out.push_back(p);
  return out;
}

}  // namespace

TEST_F(ZipUtilityTest, AnUnpackerWorksInSlicesWithinItsBudgetsAndEndsAsAWholeUnpack) {
  const std::string big = testsupport::Noise(300000, 1);
  const std::vector<Entry> entries = {{"d/", ""}, {"d/big.bin", big}, {"d/a.txt", "alpha"}, {"b.txt", testsupport::Noise(9000, 2)}, {"c.txt", "c"}};
  const std::string path = WriteArchive(base / "in.zip", Archive(entries, "pw"));
  // The one-call unpack is the reference for the callback order and the folder contents of every
  // case below.
  Recorder whole;
  ASSERT_TRUE(ZipUtility::UnzipFile(path, (base / "whole").string() + "/", "pw", &whole));
  struct Case {
    const char* label;
    std::size_t bytes;
    std::chrono::microseconds time;
    int minSteps;
  };
  // The step minimums follow from the budgets. At one byte a step the big entry alone takes 300000
  // steps; at 65536 bytes it takes five, as 300000 / 65536 is about 4.6; with no time, the five
  // entries need at least one step each.
  const std::vector<Case> cases = {
      {"one byte a step", 1, std::chrono::seconds(10), 300000},
      {"64 KiB a step: the big entry spans steps", 64 * 1024, std::chrono::seconds(10), 5},
      {"no time: one read or one entry a step", std::size_t(-1), std::chrono::microseconds(0), 5},
      {"unbounded: one step", std::size_t(-1), std::chrono::seconds(10), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(out);
    Recorder rec;
    ZipUtility::Unpacker unpacker(path, out, "pw", &rec);
    EXPECT_FALSE(fs::exists(out)) << "touched before the first step";
    int steps = 0;
    bool bigSeenUnfinished = false;
    ZipUtility::Unpacker::Status status;
    do {
      const std::uint64_t before = unpacker.bytesWritten();
      status = unpacker.Step(c.bytes, c.time);
      ++steps;
      EXPECT_LE(unpacker.bytesWritten() - before, c.bytes);
      // Seen between two steps: a temporary file exists while the final name does not, so a reader
      // never finds a partial d/big.bin.
      if (!bigSeenUnfinished && status == ZipUtility::Unpacker::Status::More && !fs::exists(out + "d/big.bin") &&
          !Leftovers(out).empty())
        bigSeenUnfinished = true;
    } while (status == ZipUtility::Unpacker::Status::More);
    EXPECT_EQ(status, ZipUtility::Unpacker::Status::Done);
    EXPECT_EQ(unpacker.Step(c.bytes, c.time), ZipUtility::Unpacker::Status::Done) << "a finished unpacker stays done";
    EXPECT_GE(steps, c.minSteps);
    // The unbounded case finishes in its first step, so there is no pause in which to see the file
    // unfinished.
    EXPECT_EQ(bigSeenUnfinished, c.minSteps > 1);
    // 300000 + 5 + 9000 + 1 = 309006 bytes; the folder entry adds nothing.
    EXPECT_EQ(unpacker.bytesWritten(), big.size() + 5 + 9000 + 1);
    // Compared after the extra Step above, so this also shows that stepping a finished unpacker
    // does not repeat "finished".
    EXPECT_EQ(rec.calls, whole.calls);
    EXPECT_EQ(Tree(out), Tree(base / "whole"));
    EXPECT_EQ(Read(out + "d/big.bin"), big);
    EXPECT_EQ(Read(out + "b.txt"), Read(base / "whole" / "b.txt"));
  }
}

TEST_F(ZipUtilityTest, AnUnpackerDroppedWhileItsArchiveOpensWritesNothing) {
  const std::string path = WriteArchive(base / "in.zip", Archive({{"a.txt", "a"}}));
  Recorder rec;
  {
    ZipUtility::Unpacker unpacker(path, out, "", &rec);
    // With no time to spend, the first step returns before any entry is offered. Dropping the
    // unpacker then sends no "finished" either.
    EXPECT_EQ(unpacker.Step(1, std::chrono::seconds(0)), ZipUtility::Unpacker::Status::More);
  }
  EXPECT_EQ(Tree(out), std::vector<std::string>{});
  EXPECT_EQ(rec.calls, std::vector<std::string>{});
}

TEST_F(ZipUtilityTest, AnUnpackerFailingOrDroppedMidwayLeavesNoHalfFile) {
  const std::string big = testsupport::Noise(200000, 3);
  Bytes zip = Archive({{"first.txt", "first"}, {"keep.txt", big}, {"after.txt", "after"}}, "", 0);
  // Stored data: the middle entry now fails its CRC once it is read to its end.
  const Bytes needle(big.begin() + 100000, big.begin() + 100016);
  // Sixteen bytes from offset 100000 of the data locate a spot well inside the entry; flipping a
  // bit there damages the content and leaves the archive's structure intact.
  auto at = std::search(zip.begin(), zip.end(), needle.begin(), needle.end());
  ASSERT_NE(at, zip.end());
  *at ^= 0x01;
  const std::string path = WriteArchive(base / "bad.zip", zip);
  struct Case {
    const char* label;
    bool dropMidway;
  };
  for (const Case c : {Case{"fails at the entry's end", false}, Case{"dropped inside the entry", true}}) {
    SCOPED_TRACE(c.label);
    fs::remove_all(out);
    Write(out + "keep.txt", "good data");
    Recorder rec;
    LogCapture log;
    ZipUtility::Unpacker::Status status = ZipUtility::Unpacker::Status::More;
    {
      ZipUtility::Unpacker unpacker(path, out, "", &rec);
      // A step writes at most 32768 bytes, so 60000 is passed after two steps at the earliest. By
      // then "first.txt" (5 bytes) is done and "keep.txt", which ends at 200005, is still being
      // written.
      while (status == ZipUtility::Unpacker::Status::More && !(c.dropMidway && unpacker.bytesWritten() > 60000))
        status = unpacker.Step(32 * 1024, std::chrono::seconds(10));
      if (c.dropMidway) {
        ASSERT_EQ(status, ZipUtility::Unpacker::Status::More);
        ASSERT_EQ(Leftovers(out).size(), 1u) << "the entry is half written";
      }
    }
    // Checked after the unpacker's scope has closed, since its destructor has to remove the
    // temporary file in the dropped case.
    EXPECT_EQ(Leftovers(out), std::vector<std::string>{});
    EXPECT_EQ(Read(out + "keep.txt"), "good data");
    EXPECT_EQ(Tree(out), (std::vector<std::string>{"first.txt", "keep.txt"}));
    if (c.dropMidway) {
      // A dropped unpacker stays silent: no "post" for the open entry and no "finished".
      EXPECT_EQ(rec.calls, (std::vector<std::string>{"pre first.txt", "post first.txt", "pre keep.txt"}));
    } else {
      EXPECT_EQ(status, ZipUtility::Unpacker::Status::Failed);
      EXPECT_TRUE(log.HasContaining(LogType::Error, "CRC error"));
      EXPECT_EQ(rec.calls.back(), "finished false");
      EXPECT_EQ(std::count(rec.calls.begin(), rec.calls.end(), "finished false"), 1);
    }
  }
}

TEST_F(ZipUtilityTest, AnUnpackerHandsEachReplacedFileToItsSetAsideFirst) {
  // Replaced: a file and a link (the link itself, never what it names); new: a file beside them.
  Write(out + "old.txt", "old");
  Write(out + "target.txt", "t");
  fs::create_symlink("target.txt", out + "link.txt");
  const std::string path = WriteArchive(base / "in.zip", Archive({{"old.txt", "new"}, {"link.txt", "L"}, {"fresh.txt", "f"}}));
  ZipUtility::Unpacker unpacker(path, out);
  std::vector<std::string> handed;
  // The handler moves the old file away itself, so the new one finds the name free. It works on
  // the target's own path, and fresh.txt, which replaces nothing, must not reach it.
  unpacker.OnReplace([&](const std::string& target) {
    handed.push_back(fs::path(target).filename().string());
    // symlink_status looks at the link itself; a plain exists would follow it and answer for
    // target.txt.
    EXPECT_TRUE(fs::exists(fs::symlink_status(target))) << "handed before the new file takes its place";
    fs::rename(target, base / ("aside-" + handed.back()));
  });
  ZipUtility::Unpacker::Status status;
  do status = unpacker.Step(1 << 20, std::chrono::seconds(10));
  while (status == ZipUtility::Unpacker::Status::More);
  EXPECT_EQ(status, ZipUtility::Unpacker::Status::Done);
  EXPECT_EQ(handed, (std::vector<std::string>{"old.txt", "link.txt"}));
  EXPECT_EQ(Read(out + "old.txt"), "new");
  EXPECT_FALSE(fs::is_symlink(out + "link.txt"));
  EXPECT_EQ(Read(out + "link.txt"), "L");
  // Unchanged text shows that the entry "link.txt" was not written through the link.
  EXPECT_EQ(Read(out + "target.txt"), "t");
  EXPECT_EQ(Read(base / "aside-old.txt"), "old");
}
