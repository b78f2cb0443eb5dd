// The package download test against a local server: two attempts, the package unpacked into the
// hot-update folder and its archive deleted; failures leave nothing behind.

#include "devtests/TestDownload.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/frame_driver.h"
#include "engine/core/log.h"
#include "engine/io/file.h"
#include "engine/net/http.h"
#include "engine/zip/zip_writer.h"
#include "host/GameLoop.h"
#include "host/PathHelper.h"
#include "tests/support/game_world.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using engine::LogType;

// Runs the package download against a local nginx that serves a temporary folder, with the game's
// own folders placed under the same root. Tests put an archive, a broken file or nothing on the
// server, start a download task and hand it to Run, which steps the engine until the task ends.
// They then check the hot-update folder, the number of requests the server saw and the log lines.
class TestDownloadTest : public testsupport::WorldTest {
protected:
  void SetUp() override {
    testsupport::WorldTest::SetUp();
    // Skipping returns from SetUp, but TearDown still runs, so it has to cope with a null server
    // and an empty root path.
    if (!testsupport::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    root_ = testsupport::MakeTestFolder("testdownload");
    served_ = root_ / "served";
    fs::create_directories(served_ / "pkg");
    PathHelper::SetFolders((root_ / "data").string(), (root_ / "packaged").string(), (root_ / "persistent").string());
    // Read after SetFolders, since the path depends on the folders just set.
    hot_ = PathHelper::AppHotfixResPath();
    server_ = std::make_unique<testsupport::NginxServer>(served_);
  }
  void TearDown() override {
    // The server stops before the folder it serves is deleted. The error_code overload keeps a
    // failed delete from throwing out of TearDown.
    server_.reset();
    testsupport::WorldTest::TearDown();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The task advances only while frames, the update hook and HTTP are driven from here. A task
  // unfinished after 30 seconds gives nullopt, which equals neither true nor false, so the test
  // fails instead of hanging.
  static std::optional<bool> Run(const engine::Task<bool>& task) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!task.IsCompleted() && std::chrono::steady_clock::now() < end) {
      engine::FrameDriver::Step(testsupport::kFrame);
      GameLoop::onUpdate.Fire();
      // Waiting on HTTP only while the task is unfinished avoids both a busy loop and a needless
      // wait at the end.
      if (!task.IsCompleted()) engine::net::Http::Wait(2);
    }
    if (!task.IsCompleted()) return std::nullopt;
    return task.Result();
  }

  fs::path root_, served_;
  std::string hot_;
  std::unique_ptr<testsupport::NginxServer> server_;
};

// The bytes are copied by iterator range because an archive holds zero bytes, at which a C string
// would be cut short.
std::string PlainZip(std::string_view name, std::string_view text) {
  auto writer = engine::zip::ZipWriter::ToMemory("", 6);
  writer.AddFile(std::string(name), text);
  const std::vector<std::uint8_t> bytes = writer.Finish();
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(TestDownloadTest, DownloadsUnpacksIntoTheHotFolderAndDeletesTheArchive) {
  testsupport::WriteFile(served_ / "pkg" / "testupdate.zip", PlainZip("a.txt", "unpacked"));
  engine::LogCapture log;
  TestDownload download;
  EXPECT_EQ(Run(download.StartCheckDownload(server_->Url("/pkg/"))), std::optional<bool>(true));

  // The fallback text turns a missing file into a readable mismatch instead of a read of an empty
  // optional.
  EXPECT_EQ(engine::File::ReadAllText((fs::path(hot_) / "a.txt").string()).value_or("<missing>"), "unpacked");
  EXPECT_FALSE(fs::exists(fs::path(hot_) / "testupdate.zip"));
  // One request means the first attempt succeeded and no second one was made.
  EXPECT_EQ(server_->RequestCountReaching("/pkg/", 1), 1);
  EXPECT_TRUE(log.Has(LogType::Log, "===开始下载==" + server_->Url("/pkg/testupdate.zip")));
  EXPECT_TRUE(log.Has(LogType::Log, "==========savePath=" + (fs::path(hot_) / "testupdate.zip").string()));
  EXPECT_EQ(log.Count(LogType::Error), 0u) << testing::PrintToString(log.Messages(LogType::Error));
}

// Each failure is tried twice, then the task ends false with nothing left in the hot folder.
TEST_F(TestDownloadTest, TwoFailedAttemptsEndFalseWithoutAFile) {
  struct Case {
    const char* label;
    const char* served;  // null: not served (the server answers 404)
    const char* errorLine;
  };
  const Case cases[] = {
      {"server error", nullptr, "download fail:"},
      {"not an archive", "this is not a zip", "ZipUtility"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::error_code ec;
    // Both the served file and the hot folder are cleared, so that nothing from the case before
    // can decide this one.
    fs::remove(served_ / "pkg" / "testupdate.zip", ec);
    fs::remove_all(hot_, ec);
    if (c.served != nullptr) testsupport::WriteFile(served_ / "pkg" / "testupdate.zip", c.served);
    // The server's count runs on across the cases, so the two attempts are measured as a
    // difference from this baseline.
    const int before = server_->RequestCountReaching("/pkg/", 0, 0);

    engine::LogCapture log;
    TestDownload download;
    EXPECT_EQ(Run(download.DownloadAsync(server_->Url("/pkg/"))), std::optional<bool>(false));

    EXPECT_EQ(server_->RequestCountReaching("/pkg/", before + 2) - before, 2);
    EXPECT_FALSE(fs::exists(fs::path(hot_) / "testupdate.zip"));
    std::size_t failures = 0;
    // Adds one for each message containing the text. At least two are required, not exactly two,
    // as an attempt may log more than one matching line.
    for (const std::string& m : log.Messages(LogType::Error)) failures += m.find(c.errorLine) != std::string::npos;
    EXPECT_GE(failures, 2u) << testing::PrintToString(log.Messages(LogType::Error));
  }
}

TEST_F(TestDownloadTest, AnUnreachableServerEndsFalse) {
  // The address is taken while the server is still up; once it stops, the connection itself fails,
  // unlike the 404 case above.
  const std::string url = server_->Url("/pkg/");
  server_->Stop();
  engine::LogCapture log;
  TestDownload download;
  EXPECT_EQ(Run(download.DownloadAsync(url)), std::optional<bool>(false));
  // One error line for each of the two attempts, and no others.
  EXPECT_EQ(log.Count(LogType::Error), 2u) << testing::PrintToString(log.Messages(LogType::Error));
  EXPECT_TRUE(log.HasContaining(LogType::Error, "download fail:" + url + "testupdate.zip====="));
}

}  // namespace
