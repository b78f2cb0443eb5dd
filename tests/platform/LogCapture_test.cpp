// The error capture for analytics and the desktop log files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/log.h"
#include "engine/io/file.h"
#include "platform/GrowingManager.h"
#include "platform/LogErrorCatch.h"
#include "platform/LogWriteer.h"
#include "tests/platform/platform_fixture.h"

namespace {

using engine::LogType;
using platformtest::PlatformTest;
namespace fs = std::filesystem;

class LogCaptureTest : public PlatformTest {};

TEST_F(LogCaptureTest, CapturedTextFormat) {
  // Supplies a fixed stack for the case that passes none; a real one would differ from run to run.
  LogErrorCatch::SetStackProvider([] { return std::string("at a\nat b"); });
  struct Case {
    const char* label;
    std::string message, stack;
    LogType type;
    std::string text;
  };
  // Newlines become asterisks and tabs become spaces, while a carriage return stays. The limit of
  // 200 counts characters, not bytes: "Error：" takes 6, so 194 characters of a long message remain
  // and the stack is cut off entirely.
  const std::vector<Case> cases = {
      {"empty stack: the current one, closed by *", "x", "", LogType::Error, "Error：x*at a*at b*"},
      {"given stack", "boom", "f()\n\tg()\r\n", LogType::Exception, "Exception：boom*f()* g()\r*"},
      {"assertion", "a", "s", LogType::Assert, "Assert：a*s"},
      {"150 characters whole", std::string(150, 'm'), "s", LogType::Error, "Error：" + std::string(150, 'm') + "*s"},
      {"cut to 200 before the replacements", std::string(250, 'm'), "s", LogType::Error, "Error：" + std::string(194, 'm')},
      {"never inside a character", std::string(196, 'm') + "错误", "s", LogType::Error, "Error：" + std::string(194, 'm')},
  };
  for (const Case& c : cases) EXPECT_EQ(LogErrorCatch::Format(c.message, c.stack, c.type), c.text) << c.label;
}

TEST_F(LogCaptureTest, ErrorsReachTheAnalyticsOncePerInit) {
  LogErrorCatch::GetInstance()->Init();
  engine::Debug::LogWarning("w");
  engine::Debug::Log("l");
  engine::Debug::LogError("e1");
  // Held by reference, so the later size check sees entries added after this line.
  const auto& errors = GrowingManager::GetInstance()->capturedErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("103;", 0), 0u);
  EXPECT_NE(errors[0].find("Error：e1*"), std::string::npos);
  // A second Init adds a second subscription, so the next exception is recorded twice: 1 + 2 = 3.
  // Warnings and plain log lines add nothing.
  LogErrorCatch::GetInstance()->Init();
  engine::Debug::LogException("e2");
  EXPECT_EQ(errors.size(), 3u);
}

TEST_F(LogCaptureTest, AnalyticsInitStartsTheCapture) {
  GrowingManager::GetInstance()->Init();
  engine::Debug::LogError("captured");
  EXPECT_EQ(GrowingManager::GetInstance()->capturedErrors().size(), 1u);
}

// Points the writer at a folder inside the test root. This has to happen before the first
// GetInstance, which already creates files there, and the trailing slash matters because file
// names are simply appended to the folder.
class LogFilesTest : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    folder = (root_ / "Output/Log/").string();
    LogWriteer::SetFolderForTests(folder);
  }
  // The marker keeps a missing file apart from an empty one.
  std::string Read(const std::string& path) { return engine::File::ReadAllText(path).value_or("<none>"); }
  std::string folder;
};

TEST_F(LogFilesTest, EveryEntryGoesToTheGeneralLogAndBehaviourLinesToTheirs) {
  LogWriteer* writer = LogWriteer::GetInstance();
  EXPECT_EQ(writer->usuallyLogPath, folder + "普通日志2026年1月5日9点30分5秒.txt");
  EXPECT_EQ(writer->behaviorPath, folder + "行为日志2026年1月5日9点30分5秒.txt");
  engine::Debug::Log("hello");
  engine::Debug::LogWarning("quiet");
  engine::Debug::LogError("bad");
  writer->OnLogBehaviorLog("clicked");
  const std::string general = Read(writer->usuallyLogPath);
  EXPECT_EQ(general.find("Log：Create file = " + writer->usuallyLogPath), 0u) << general;
  EXPECT_NE(general.find("日志记录开始时间: 2026-01-05 09:30:05"), std::string::npos);
  // The warning was logged between these two entries, so finding them side by side shows that it
  // was left out of the file.
  EXPECT_NE(general.find("Log：hello\n\n\nError：bad\n\n"), std::string::npos) << general;
  EXPECT_EQ(Read(writer->behaviorPath), "clicked\n\n");
}

TEST_F(LogFilesTest, AFileStopsGrowingAtItsCap) {
  LogWriteer* writer = LogWriteer::GetInstance();
  const std::string line(64 * 1024, 'x');
  // The division gives the number of lines that fill the cap, and four more push past it. A cap of
  // 1 MiB, for example, would mean 16 + 4 = 20 lines of 64 KiB.
  for (std::uint64_t i = 0; i < LogWriteer::kMaxFileBytes / line.size() + 4; ++i) engine::Debug::Log(line);
  const auto size = engine::File::Size(writer->usuallyLogPath);
  ASSERT_TRUE(size);
  // The 64 spare bytes leave room for the closing note that marks the file as capped.
  EXPECT_LE(*size, LogWriteer::kMaxFileBytes + 64);
  const std::string text = Read(writer->usuallyLogPath);
  EXPECT_NE(text.find("[log capped at"), std::string::npos);
}

TEST_F(LogFilesTest, TheFolderKeepsTheNewestFilesOfEachKind) {
  fs::create_directories(folder);
  // Both kinds start five files over the limit and exist before the writer does, because the
  // clean-up happens while the instance is created.
  for (int i = 0; i < LogWriteer::kKeepFiles + 5; ++i) {
    testsupport::WriteFile(fs::path(folder) / ("普通日志old" + std::to_string(i) + ".txt"), "x");
    testsupport::WriteFile(fs::path(folder) / ("行为日志old" + std::to_string(i) + ".txt"), "x");
  }
  testsupport::WriteFile(fs::path(folder) / "notes.txt", "kept");
  LogWriteer::GetInstance();
  int general = 0, behaviour = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    general += name.rfind("普通日志", 0) == 0;
    behaviour += name.rfind("行为日志", 0) == 0;
  }
  // The writer's own new general log is part of this count, so it takes one of the places from the
  // old files. Files with other names, such as notes.txt, are not touched.
  EXPECT_EQ(general, LogWriteer::kKeepFiles);
  EXPECT_EQ(behaviour, LogWriteer::kKeepFiles);
  EXPECT_TRUE(fs::exists(fs::path(folder) / "notes.txt"));
}

TEST_F(LogFilesTest, AMissingFileIsReportedOnceWithoutRecursion) {
  LogWriteer* writer = LogWriteer::GetInstance();
  // Removes the file behind the writer's back. The error it then reports is itself a log entry
  // that comes back to the writer, so a count of exactly one shows that the report does not
  // trigger another.
  fs::remove(writer->usuallyLogPath);
  engine::LogCapture log;
  engine::Debug::Log("lost");
  EXPECT_EQ(log.Count(LogType::Error), 1u);
  EXPECT_TRUE(log.Has(LogType::Error, "not Exists File = " + writer->usuallyLogPath + " ！"));
}

TEST_F(LogFilesTest, WithoutALogFolderCreationFailsAndLeavesNoListener) {
  LogWriteer::SetFolderForTests(std::string());
  EXPECT_THROW(LogWriteer::GetInstance(), std::runtime_error);
  EXPECT_FALSE(LogWriteer::HasInstance());
  engine::Debug::LogError("nobody writes this");  // a stray listener would touch freed memory
  // The member still holds the path from SetUp, so this checks that the failed creation did not
  // fall back to that folder.
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
