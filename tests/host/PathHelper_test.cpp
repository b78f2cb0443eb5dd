/*
 * Checks the text of the folder paths handed to callers and the one folder made on demand. The
 * tests compare against paths built from the fixture's root_, and the first needs the persistent
 * folder to be absent at the start, so that the call itself is seen to create it.
 */
#include "host/PathHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host_folders.h"

namespace fs = std::filesystem;

namespace {

using PathHelperTest = hosttest::HostFoldersTest;

TEST_F(PathHelperTest, HotfixFolderIsCreatedUnderPersistentAndEndsInSlash) {
  ASSERT_FALSE(fs::exists(root_ / "persistent"));
  std::string hotfix = PathHelper::AppHotfixResPath();
  EXPECT_EQ(hotfix, (root_ / "persistent").string() + "/game/");
  EXPECT_TRUE(fs::is_directory(hotfix));

  // A name appended to the folder lands inside it.
  { std::ofstream(hotfix + "cfg.zip") << "x"; }
  EXPECT_TRUE(fs::exists(root_ / "persistent" / "game" / "cfg.zip"));
  // Asking again keeps what is there.
  EXPECT_EQ(PathHelper::AppHotfixResPath(), hotfix);
  EXPECT_TRUE(fs::exists(root_ / "persistent" / "game" / "cfg.zip"));
}

TEST_F(PathHelperTest, PersistentFolderWithTrailingSlashGivesNoDoubleSlash) {
  // Only the third folder is under test. It already ends in a slash, and the expected path still
  // has one slash before game.
  PathHelper::SetFolders("", "", (root_ / "persistent").string() + "/");
  EXPECT_EQ(PathHelper::AppHotfixResPath(), (root_ / "persistent").string() + "/game/");
}

TEST_F(PathHelperTest, PackagedFolderAndItsWebAddress) {
  EXPECT_EQ(PathHelper::AppResPath(), (root_ / "packaged").string());
  EXPECT_EQ(PathHelper::DataPath(), (root_ / "data").string());
  EXPECT_EQ(PathHelper::AppResPath4Web(), "file://" + (root_ / "packaged").string());
}

}  // namespace
