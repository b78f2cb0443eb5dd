/*
 * Exercises the file, folder, path and preference helpers on real files under the system's
 * temporary folder. Each fixture test works in a folder named after itself, with the persistent
 * data path pointed inside it, so the preferences file lands there too. That path and the loaded
 * preferences are process-wide state: set-up swaps them and tear-down restores them, and a test
 * that writes the preferences file by hand must do so before the first lookup or call Reload
 * afterwards. The path test is plain string work and needs no fixture.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "tests/support/engine_world.h"
#include "engine/core/frame_driver.h"
#include "engine/core/log.h"
#include "engine/io/file.h"
#include "engine/io/paths.h"
#include "engine/io/player_prefs.h"

using namespace engine;
using ::testing::ElementsAre;

namespace {

class IoTest : public ::testing::Test {
protected:
  // A folder left by an aborted run is removed first, so every test starts without files. Reload
  // comes after the path switch, because values loaded under the earlier path would otherwise
  // still answer lookups.
  void SetUp() override {
    folder_ = (std::filesystem::temp_directory_path() /
               ("engine_io_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
                  .string();
    std::filesystem::remove_all(folder_);
    previous_ = Paths::PersistentDataPath();
    Paths::SetPersistentDataPath(folder_ + "/persistent");
    PlayerPrefs::Reload();
  }
  // Changing the path can write pending preferences into the old folder, so the folder is deleted
  // last and takes such a file with it.
  void TearDown() override {
    PlayerPrefs::Reload();
    Paths::SetPersistentDataPath(previous_);
    std::filesystem::remove_all(folder_);
  }
  std::string folder_;
  // Persistent path in force before the test, read before SetUp replaces it.
  std::string previous_;
};

TEST_F(IoTest, FilesAndFolders) {
  std::string file = Paths::Combine(folder_, "a/b/c.bin");
  std::vector<std::uint8_t> bytes = {0, 1, 255};
  ASSERT_TRUE(File::WriteAllBytes(file, bytes));  // creates the folders
  EXPECT_TRUE(File::Exists(file));
  EXPECT_EQ(File::ReadAllBytes(file), bytes);
  EXPECT_EQ(File::Size(file), 3u);
  EXPECT_FALSE(File::Exists(file + ".tmp"));
  ASSERT_TRUE(File::WriteAllText(Paths::Combine(folder_, "a/b/d.txt"), "text"));
  EXPECT_EQ(File::ReadAllText(Paths::Combine(folder_, "a/b/d.txt")), "text");
  ASSERT_TRUE(Directory::Create(Paths::Combine(folder_, "a/b/sub")));
  // ElementsAre checks order as well: bare names, sorted, and without the subfolder "sub".
  EXPECT_THAT(*Directory::GetFiles(Paths::Combine(folder_, "a/b")), ElementsAre("c.bin", "d.txt"));
  EXPECT_THAT(*Directory::GetDirectories(Paths::Combine(folder_, "a/b")), ElementsAre("sub"));

  std::string error;
  // A missing file gives an empty optional, which is distinct from an empty text, and the reason
  // goes to the error string.
  EXPECT_FALSE(File::ReadAllText(Paths::Combine(folder_, "missing"), &error));
  EXPECT_THAT(error, ::testing::HasSubstr("no such file"));
  EXPECT_FALSE(Directory::GetFiles(Paths::Combine(folder_, "missing")));
  EXPECT_FALSE(Directory::Delete(Paths::Combine(folder_, "a"), false));  // not empty
  EXPECT_TRUE(Directory::Delete(Paths::Combine(folder_, "a"), true));
  EXPECT_FALSE(Directory::Exists(Paths::Combine(folder_, "a")));
  // Deleting counts as success when the file is absent at the end, so callers need no Exists check
  // first.
  EXPECT_TRUE(File::Delete(file));  // already gone
}

TEST_F(IoTest, AFailedWriteLeavesTheOldFile) {
  std::string file = Paths::Combine(folder_, "keep.txt");
  ASSERT_TRUE(File::WriteAllText(file, "old"));
  // A folder where the temporary file would go makes the write fail.
  std::filesystem::create_directories(file + ".tmp");
  std::string error;
  EXPECT_FALSE(File::WriteAllText(file, "new", &error));
  EXPECT_FALSE(error.empty());
  // The new text goes to the temporary file before the target is touched, so a failure at that
  // step cannot truncate the old content.
  EXPECT_EQ(File::ReadAllText(file), "old");
}

TEST(PathsTest, CombineAndResolveInside) {
  EXPECT_EQ(Paths::Combine("a/", "/b"), "a/b");
  EXPECT_EQ(Paths::Combine("", "b"), "b");
  EXPECT_EQ(Paths::FileName("x/y/z.ab"), "z.ab");
  EXPECT_EQ(Paths::DirectoryName("x/y/z.ab"), "x/y");
  struct Case {
    const char* relative;
    std::optional<std::string> result;
  };
  // Backslashes count as separators, and "." and doubled slashes vanish. What matters is the depth
  // reached: "sub/../../escape" goes down one and up two, ending above the root, so it is refused.
  // Absolute paths, drive letters and paths that name the root itself give no result either.
  const Case cases[] = {
      {"sub/file.txt", "root/sub/file.txt"},
      {"./sub//file.txt", "root/sub/file.txt"},
      {"sub\\file.txt", "root/sub/file.txt"},
      {"../escape", std::nullopt},
      {"sub/../../escape", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"C:/Windows", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    EXPECT_EQ(Paths::ResolveInside("root", c.relative), c.result);
  }
}

TEST_F(IoTest, PlayerPrefsKeepTypesAndPersistAtomically) {
  EXPECT_EQ(PlayerPrefs::GetInt("eventtime", 1), 1);
  EXPECT_EQ(PlayerPrefs::GetString("uid", "0"), "0");
  PlayerPrefs::SetInt("eventtime", 7);
  PlayerPrefs::SetString("uid", "12345");
  PlayerPrefs::SetFloat("volume", 0.5f);
  // A whole number is the risky case: if the file held it as 2 instead of 2.0, it would load as an
  // int and GetFloat would return its default.
  PlayerPrefs::SetFloat("whole", 2.0f);
  EXPECT_EQ(PlayerPrefs::GetFloat("eventtime", -1.0f), -1.0f);  // an int is not a float
  EXPECT_EQ(PlayerPrefs::GetInt("uid", -1), -1);
  ASSERT_TRUE(PlayerPrefs::Save());
  EXPECT_FALSE(File::Exists(PlayerPrefs::FilePath() + ".tmp"));

  PlayerPrefs::Reload();  // read back from the file
  EXPECT_EQ(PlayerPrefs::GetInt("eventtime"), 7);
  EXPECT_EQ(PlayerPrefs::GetString("uid"), "12345");
  EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("volume"), 0.5f);
  EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("whole"), 2.0f);
  EXPECT_TRUE(PlayerPrefs::HasKey("uid"));
  // "12345" is already in the file, so the key can only be missing after the later Reload if this
  // unsaved delete was written out.
  PlayerPrefs::DeleteKey("uid");
  EXPECT_FALSE(PlayerPrefs::HasKey("uid"));

  // Unsaved changes are written by the engine shutdown.
  FrameDriver::Shutdown();
  testsupport::ResetEngine();
  PlayerPrefs::Reload();
  EXPECT_FALSE(PlayerPrefs::HasKey("uid"));
  EXPECT_EQ(PlayerPrefs::GetInt("eventtime"), 7);
}

TEST_F(IoTest, ADamagedPrefsFileIsSetAsideNotLost) {
  ASSERT_TRUE(File::WriteAllText(PlayerPrefs::FilePath(), "{ broken"));
  // Loading is lazy: the HasKey below triggers the read, so the capture must exist before it to
  // see the error.
  LogCapture log;
  EXPECT_FALSE(PlayerPrefs::HasKey("x"));
  EXPECT_TRUE(log.Has(LogType::Error, "PlayerPrefs: cannot read " + PlayerPrefs::FilePath() + ": not JSON"));
  EXPECT_EQ(File::ReadAllText(PlayerPrefs::FilePath() + ".bad"), "{ broken");
  PlayerPrefs::SetInt("x", 1);
  EXPECT_TRUE(PlayerPrefs::Save());
  // The save writes a fresh preferences file and must leave the set-aside copy as it was.
  EXPECT_EQ(File::ReadAllText(PlayerPrefs::FilePath() + ".bad"), "{ broken");
}

TEST_F(IoTest, ADeeplyNestedPrefsFileIsSetAsideAndSavingStillWorks) {
  // Loading this used to succeed and the next save overflowed the stack writing it back.
  const std::string deep = "{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  // The object adds one level to the 100000 arrays, far beyond the limit of 1536.
  ASSERT_TRUE(File::WriteAllText(PlayerPrefs::FilePath(), deep));
  LogCapture log;
  EXPECT_FALSE(PlayerPrefs::HasKey("x"));
  EXPECT_TRUE(log.Has(LogType::Error, "PlayerPrefs: cannot read " + PlayerPrefs::FilePath() +
                                          ": JSON nested deeper than 1536 levels"));
  EXPECT_TRUE(File::Exists(PlayerPrefs::FilePath() + ".bad"));
  PlayerPrefs::SetInt("y", 2);
  EXPECT_TRUE(PlayerPrefs::Save());

  // Nesting within the limit loads and saves.
  const std::string fine = "{\"x\": " + std::string(1000, '[') + std::string(1000, ']') + "}";
  ASSERT_TRUE(File::WriteAllText(PlayerPrefs::FilePath(), fine));
  // Preferences are already in memory by now, so the hand-written file is seen only after a
  // Reload. Its depth is 1 + 1000 = 1001, under the limit.
  PlayerPrefs::Reload();
  EXPECT_TRUE(PlayerPrefs::HasKey("x"));
  PlayerPrefs::SetInt("y", 3);
  EXPECT_TRUE(PlayerPrefs::Save());
}

TEST_F(IoTest, TextsAndKeysThatAreNotUtf8AreRefusedWithALineAndSavingGoesOn) {
  PlayerPrefs::SetString("name", "ok");
  LogCapture log;
  PlayerPrefs::SetString("name", "bad \xff\xfe bytes");  // used to make the next Save throw
  // The byte c3 opens a two-byte sequence, and nothing follows it here.
  PlayerPrefs::SetInt("key \xc3", 1);
  // Comparing the whole list proves one line per refused call, in call order, and no further
  // errors.
  EXPECT_EQ(log.Messages(LogType::Error),
            (std::vector<std::string>{"PlayerPrefs: cannot store \"name\": not UTF-8 text",
                                      "PlayerPrefs: cannot store \"key \xc3\": not UTF-8 text"}));
  EXPECT_EQ(PlayerPrefs::GetString("name"), "ok");  // the old value stays
  EXPECT_FALSE(PlayerPrefs::HasKey("key \xc3"));
  PlayerPrefs::SetString("name", "\xc3\xa9t\xc3\xa9");  // well-formed UTF-8 is fine
  EXPECT_TRUE(PlayerPrefs::Save());
  PlayerPrefs::Reload();
  EXPECT_EQ(PlayerPrefs::GetString("name"), "\xc3\xa9t\xc3\xa9");
}

TEST_F(IoTest, ChangingThePersistentFolderSavesPendingValuesFirst) {
  PlayerPrefs::SetInt("a", 1);
  // Taken before the switch, because FilePath follows the persistent path.
  std::string firstFile = PlayerPrefs::FilePath();
  Paths::SetPersistentDataPath(folder_ + "/other");
  // The new folder has no preferences file, and values from the old one must not carry over.
  EXPECT_FALSE(PlayerPrefs::HasKey("a"));
  EXPECT_TRUE(File::Exists(firstFile));
  EXPECT_THAT(*File::ReadAllText(firstFile), ::testing::HasSubstr("\"a\": 1"));
}

}  // namespace
