// Local saves, the device-id file and the scripts' utility operations of MiddleApi.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "engine/core/log.h"
#include "engine/io/file.h"
#include "host/MiddleApi.h"
#include "host/PathHelper.h"
#include "platform/GrowingManager.h"
#include "platform/LogErrorCatch.h"
#include "tests/platform/platform_fixture.h"

namespace {

using platformtest::PlatformTest;
namespace fs = std::filesystem;

// Each test runs against a fresh folder tree from PlatformTest::SetUp, so nothing saved by one
// test is seen by the next. Saves go in and out through the GameSaveManager singleton, while
// SaveFile gives the real path on disk, which lets a test inspect, damage or plant files behind
// the manager's back. The device-id tests use the same folder through MiddleApi.
class SavesTest : public PlatformTest {
protected:
  GameSaveManager& saves() { return *GameSaveManager::GetInstance(); }
  // SaveFolder's result is dereferenced unchecked, so this only works for a path the manager
  // accepts, as "../OutPut/Save/" is.
  fs::path SaveFile(const std::string& name) {
    return fs::path(*GameSaveManager::SaveFolder("../OutPut/Save/")) / name;
  }
};

TEST_F(SavesTest, ASaveIsWrittenWholeAndReadBack) {
  // A slot never written reads as an empty JSON object, so this check has to come before the first
  // save.
  EXPECT_EQ(saves().LoadGame("../OutPut/Save/", "slot.json"), "{}");
  EXPECT_TRUE(saves().SaveGame("{\"gold\":5}", "../OutPut/Save/", "slot.json"));
  EXPECT_TRUE(saves().SaveGame("{\"gold\":7}", "../OutPut/Save/", "slot.json"));
  EXPECT_EQ(saves().LoadGame("../OutPut/Save/", "slot.json"), "{\"gold\":7}");
  // On a phone the folder is below the hot-update folder, made when missing.
  const std::string folder = *GameSaveManager::SaveFolder("../OutPut/Save/");
  EXPECT_EQ(folder, fs::path(PathHelper::AppHotfixResPath() + "/OutPut/Save").lexically_normal().string());
  // The new content goes through a .tmp file that is renamed into place; one left behind here
  // would mean the rename did not happen.
  EXPECT_FALSE(fs::exists(SaveFile("slot.json.tmp")));
}

TEST_F(SavesTest, NoPathWritesOutsideTheSaveFolder) {
  // On a phone every "../" is removed first; what is left must stay inside the hot-update folder.
  const std::pair<const char*, bool> paths[] = {
      {"/etc/", false}, {"..\\..\\", false}, {"....//....//", true}, {"a/../../../", true}, {"../OutPut/Save/", true}};
  // "/etc/" holds no "../" and stays absolute, and backslashes are not matched by the removal, so
  // both are refused. "a/../../../" shrinks to "a/". One pass over "....//....//" would leave
  // "../../", which the location check after the loop would expose.
  for (const auto& [path, accepted] : paths) {
    SCOPED_TRACE(path);
    // A new capture for each path, so an error logged for an earlier entry cannot satisfy the
    // count for this one.
    engine::LogCapture log;
    EXPECT_EQ(saves().SaveGame("x", path, "s.json"), accepted);
    EXPECT_EQ(saves().LoadGame(path, "s.json"), accepted ? "x" : "{}");
    if (!accepted) {
      EXPECT_GE(log.Count(engine::LogType::Error), 1u);
    }
  }
  const fs::path hot = fs::path(PathHelper::AppHotfixResPath()).lexically_normal();
  // Walks the whole test root, not just the save folder. rfind with position 0 can only match at
  // the start, which makes it a prefix test.
  for (const auto& e : fs::recursive_directory_iterator(root_))
    if (e.path().filename() == "s.json") {
      EXPECT_EQ(e.path().lexically_normal().string().rfind(hot.string(), 0), 0u) << e.path();
    }
  // The file name must be a plain one: a separator, an empty name or ".." is refused even though
  // the folder itself is accepted.
  for (const char* name : {"../s.json", "", "..", "a/b"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(saves().SaveGame("x", "../OutPut/Save/", name));
  }
}

TEST_F(SavesTest, ADamagedSaveIsReportedAndThePreviousOneRead) {
  // Two saves are needed: the second pushes "first" into slot.json.bak, the copy the load falls
  // back to.
  ASSERT_TRUE(saves().SaveGame("first", "../OutPut/Save/", "slot.json"));
  ASSERT_TRUE(saves().SaveGame("second", "../OutPut/Save/", "slot.json"));
  {
    std::ofstream out(SaveFile("slot.json"), std::ios::binary | std::ios::trunc);
    // The explicit length matters: streaming the literal with << would stop at the first zero byte
    // and write only "sec".
    out.write("sec\0\0\0", 6);  // blocks lost under the file
  }
  engine::LogCapture log;
  EXPECT_EQ(saves().LoadGame("../OutPut/Save/", "slot.json"), "first");
  EXPECT_TRUE(log.HasContaining(engine::LogType::Error, "is damaged"));
  {
    std::ofstream out(SaveFile("slot.json.bak"), std::ios::binary | std::ios::trunc);
    // Neither byte can occur in UTF-8 text. With the save and its backup both unusable, the load
    // answers as for an empty slot.
    out << "\xff\xfe";
  }
  EXPECT_EQ(saves().LoadGame("../OutPut/Save/", "slot.json"), "{}");
}

// A process killed between writing the new save and putting it in place loses nothing: the
// earlier save is read, and the next save goes through.
TEST_F(SavesTest, AKillBetweenWriteAndRenameKeepsTheEarlierSave) {
  ASSERT_TRUE(saves().SaveGame("earlier", "../OutPut/Save/", "slot.json"));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The child gets its own copy of the process memory, so the hook it sets below never reaches the
  // parent, whose later saves run through.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    // Tells the parent over the pipe that the renames are next, then blocks. pause returns after a
    // handled signal, hence the loop; the kill is what ends the child.
    GameSaveManager::beforeRenameForTests = [&] {
      const char c = 'w';
      (void)!write(ready[1], &c, 1);
      for (;;) pause();
    };
    GameSaveManager::GetInstance()->SaveGame(std::string(100000, 'n'), "../OutPut/Save/", "slot.json");
    // Reached only if the hook never blocked. _exit keeps the child from running the rest of the
    // test program and its exit handlers.
    _exit(0);
  }
  // The parent must close its own write end, or the read below would wait forever for a child that
  // ended without writing. With it closed, that read returns 0 and the assertion fails.
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);  // the child wrote the new save and waits before the renames
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  // Reaps the child, so it is certainly gone before its files are looked at; the status then
  // proves it died by the signal and not through _exit.
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(fs::exists(SaveFile("slot.json.tmp")));
  EXPECT_EQ(saves().LoadGame("../OutPut/Save/", "slot.json"), "earlier");
  // The leftover .tmp from the killed child must not block this save.
  EXPECT_TRUE(saves().SaveGame("next", "../OutPut/Save/", "slot.json"));
  EXPECT_EQ(saves().LoadGame("../OutPut/Save/", "slot.json"), "next");
}

TEST_F(SavesTest, TheDeviceIdFile) {
  EXPECT_EQ(MiddleApi::GetServerUdid(), "");
  // Started before the id is set, so messages from both storing and reading it are searched: the
  // id must not show up in the log.
  engine::LogCapture log;
  MiddleApi::SetServerUdid("server-id-123456");
  EXPECT_EQ(MiddleApi::GetServerUdid(), "server-id-123456");
  EXPECT_EQ(*engine::File::ReadAllText(SaveFile("udid.json").string()), "{\"id\":\"server-id-123456\"}");
  for (const auto& e : log.entries()) EXPECT_EQ(e.message.find("server-id-123456"), std::string::npos) << e.message;
  // Cut-off JSON in the file and an array instead of an object in its backup: neither yields an
  // id, and the answer is an empty string, not an exception.
  testsupport::WriteFile(SaveFile("udid.json"), "{\"id\":");
  testsupport::WriteFile(SaveFile("udid.json.bak"), "[1]");
  EXPECT_EQ(MiddleApi::GetServerUdid(), "");
}

TEST_F(SavesTest, UrlEncodeString) {
  // A space becomes "+", and other escapes use lower-case hex, one per UTF-8 byte: "ü" is the
  // bytes C3 BC, so "%c3%bc". "~" is escaped too.
  const std::pair<const char*, const char*> cases[] = {
      {"a b", "a+b"}, {"ü", "%c3%bc"}, {"!()*-._", "!()*-._"}, {"~/?&=", "%7e%2f%3f%26%3d"}, {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(MiddleApi::UrlEncodeString(in), out) << in;
}

TEST_F(SavesTest, UserDebugState) {
  // A list never set is an error, while an empty list is a valid answer of 0, so this call must
  // precede the first SetServerDebugList.
  EXPECT_THROW(MiddleApi::GetUserDebugState("7"), std::runtime_error);
  MiddleApi::SetServerDebugList(std::vector<std::string>{});
  EXPECT_EQ(MiddleApi::GetUserDebugState("7"), 0);
  MiddleApi::SetServerDebugList(std::vector<std::string>{"5", "7"});
  EXPECT_EQ(MiddleApi::GetUserDebugState("7"), 1);
  // Ids are compared whole: "70" only begins with the listed "7".
  EXPECT_EQ(MiddleApi::GetUserDebugState("70"), 0);
}

TEST_F(SavesTest, OpenUrlOpensOnlyWebAndStoreLinks) {
  // The refused link comes first, while the last opened URL is still empty; after the store link
  // the check could not tell a refusal from an old value.
  MiddleApi::OpenUrl("file:///etc/passwd");
  EXPECT_EQ(engine::Application::lastOpenedURL(), "");
  MiddleApi::OpenUrl("market://details?id=x");
  EXPECT_EQ(engine::Application::lastOpenedURL(), "market://details?id=x");
}

TEST_F(SavesTest, AfterDisableDebugNothingReachesTheCapture) {
  LogErrorCatch::GetInstance()->Init();
  engine::Debug::LogError("before");
  MiddleApi::DisableDebug();
  engine::Debug::LogError("after");
  const auto& errors = GrowingManager::GetInstance()->capturedErrors();
  // An assertion, since errors[0] is read next; the count of one also proves that "after" was not
  // captured.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("before"), std::string::npos);
}

}  // namespace
