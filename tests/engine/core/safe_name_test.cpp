/*
 * Checks the rules for relative names, the joining of paths, and the reading of whole files. One
 * table, kNames, gives each name its expected result both with ".." refused and with ".." folded,
 * and a single test runs every name function over it. The file tests work in a temporary folder of
 * their own and cover both full reads and refusals.
 */
#include "engine/core/safe_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "engine/core/read_file.h"

using engine::NameFault;
using engine::NormalizeRelativeName;
using engine::ParentSegments;

namespace {

struct NameCase {
  // A std::string and not a C string, because one row holds a NUL in the middle and has to state
  // its length of 3.
  std::string text;
  // Only a whole ".." segment counts, so "..a/b.." is accepted. Backslashes count as separators,
  // which makes "\\\\server\\share" absolute, and "//" is reported as absolute and not as empty.
  NameFault fault;      // with ".." refused
  std::string normal;   // the normal form when accepted
  bool plain;           // already in normal form
  // Folding removes a segment together with the ".." after it: "a/b/../../c/./d" becomes "c/d".
  // "a/.." leaves nothing and so is empty, while "a/../../x" climbs above its start and is still
  // refused.
  NameFault foldFault;  // with ".." folded
  std::string folded;
};

using F = NameFault;

// Hostile and odd names, with what every rule makes of them.
const NameCase kNames[] = {
    {"a.lua", F::kNone, "a.lua", true, F::kNone, "a.lua"},
    {"ui/main.ab", F::kNone, "ui/main.ab", true, F::kNone, "ui/main.ab"},
    {"..a/b..", F::kNone, "..a/b..", true, F::kNone, "..a/b.."},
    {"a\\b", F::kNone, "a/b", false, F::kNone, "a/b"},
    {"./a//b/", F::kNone, "a/b", false, F::kNone, "a/b"},
    {"a/./b", F::kNone, "a/b", false, F::kNone, "a/b"},
    {"", F::kEmpty, "", false, F::kEmpty, ""},
    {".", F::kEmpty, "", false, F::kEmpty, ""},
    {"./", F::kEmpty, "", false, F::kEmpty, ""},
    {"//", F::kAbsolute, "", false, F::kAbsolute, ""},
    {"/etc/passwd", F::kAbsolute, "", false, F::kAbsolute, ""},
    {"\\\\server\\share", F::kAbsolute, "", false, F::kAbsolute, ""},
    {"C:/Windows", F::kColon, "", false, F::kColon, ""},
    {"C:x", F::kColon, "", false, F::kColon, ""},
    {"a/b:stream", F::kColon, "", false, F::kColon, ""},
    {std::string("a\0b", 3), F::kNul, "", false, F::kNul, ""},
    {"..", F::kParent, "", false, F::kParent, ""},
    {"../x", F::kParent, "", false, F::kParent, ""},
    {"..\\x", F::kParent, "", false, F::kParent, ""},
    {"a/../../x", F::kParent, "", false, F::kParent, ""},
    {"a/..", F::kParent, "", false, F::kEmpty, ""},
    {"d/../in.txt", F::kParent, "", false, F::kNone, "in.txt"},
    {"a\\..\\b", F::kParent, "", false, F::kNone, "b"},
    {"a/b/../../c/./d", F::kParent, "", false, F::kNone, "c/d"},
};

TEST(SafeNameTest, EveryHostileNameIsRefusedForItsReason) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE("name \"" + c.text + "\"");
    engine::NormalName n = NormalizeRelativeName(c.text);
    EXPECT_EQ(n.fault, c.fault);
    EXPECT_EQ(n.name, c.normal);
    // The result converts to true when there is no fault, so callers can test it directly; a
    // refused name also comes back as empty text.
    EXPECT_EQ(static_cast<bool>(n), c.fault == F::kNone);
    EXPECT_EQ(engine::IsSafeRelativeName(c.text), c.fault == F::kNone);
    // Stricter than the check above: "a\\b" and "./a//b/" are accepted but are not plain, since
    // normalizing changes them.
    EXPECT_EQ(engine::IsPlainRelativeName(c.text), c.plain);

    engine::NormalName folded = NormalizeRelativeName(c.text, ParentSegments::kFold);
    EXPECT_EQ(folded.fault, c.foldFault);
    EXPECT_EQ(folded.name, c.folded);
  }
}

TEST(SafeNameTest, EveryFaultHasAReason) {
  EXPECT_STREQ(engine::DescribeNameFault(F::kNone), "");
  // The faults are listed by hand, so a new one has to be added here to be checked.
  for (NameFault f : {F::kEmpty, F::kNul, F::kAbsolute, F::kColon, F::kParent}) {
    EXPECT_STRNE(engine::DescribeNameFault(f), "") << static_cast<int>(f);
  }
  EXPECT_STREQ(engine::DescribeNameFault(F::kParent), "\"..\" segment");
  EXPECT_STREQ(engine::DescribeNameFault(F::kAbsolute), "absolute name");
}

TEST(SafeNameTest, JoinPutsExactlyOneSeparatorBetween) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  };
  const Case cases[] = {
      {"root", "a.txt", "root/a.txt"},      {"root/", "a.txt", "root/a.txt"},  {"root//", "/a.txt", "root/a.txt"},
      {"/", "a.txt", "/a.txt"},             {"", "a.txt", "a.txt"},            {"root", "", "root"},
      {"file:///p/", "cfg.zip", "file:///p/cfg.zip"}, {"p", "game/", "p/game/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::JoinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
  }
}

class ReadFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test runs that go on at the same time out of each other's folder.
    dir = std::filesystem::temp_directory_path() / ("read_file_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(ReadFileTest, ReadsTheWholeFileOrSaysWhyNot) {
  // Larger than the reader's chunk and not a multiple of it, with NUL bytes inside.
  std::string big(200000, 'x');
  big[7] = '\0';
  // A different last byte shows a lost or repeated tail, which a run of equal letters could hide.
  big.back() = 'z';
  // The stream is a temporary, so it is closed at the end of the statement and the file is
  // complete before it is read.
  std::ofstream((dir / "big.bin").string(), std::ios::binary) << big;
  std::ofstream((dir / "empty.bin").string(), std::ios::binary).flush();

  EXPECT_EQ(engine::ReadWholeFileText((dir / "big.bin").string()), big);
  auto bytes = engine::ReadWholeFile((dir / "big.bin").string());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), big);
  EXPECT_EQ(engine::ReadWholeFileText((dir / "empty.bin").string()), std::string());

  // A FIFO is not a file: refused at once, never waited on for a writer.
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Five paths that are not readable files: a missing one, a folder, an empty path, the FIFO, and
  // a path that goes through a file as if it were a folder. All give the same message, followed by
  // the path as it was passed.
  for (const std::string& path : {(dir / "missing").string(), dir.string(), std::string(), fifo,
                                  (dir / "big.bin" / "inner").string()}) {
    std::string error;
    EXPECT_EQ(engine::ReadWholeFile(path, &error), std::nullopt) << path;
    EXPECT_EQ(error, "no such file: " + path);
  }
}

}  // namespace
