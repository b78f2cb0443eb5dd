/*
 * Records engine log entries in one text file and the scripts' behaviour lines in another, both in
 * a single folder. The constructor settles the folder, attaches OnLog as a log listener and calls
 * InitWriter, which prunes old files before it makes the new pair. After that, OnLog and
 * OnLogBehaviorLog check that their file still exists and hand the text to Append, which keeps a
 * byte count per file.
 */
#include "platform/LogWriteer.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/core/safe_name.h"
#include "engine/io/file.h"
#include "engine/io/paths.h"
#include "host/MiddleApi.h"
#include "host/TimeHelper.h"
#include "platform/AppMidPlatform.h"

namespace {

// An empty optional means the build's own folder. Only the constructor reads this, so an override
// has to be set before the writer is made.
std::optional<std::string>& FolderOverride() {
  static std::optional<std::string> folder;
  return folder;
}

const char* kUsually = "普通日志";
const char* kBehavior = "行为日志";

std::string SystemInfo() {
  utsname u{};
  uname(&u);
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for a value it cannot tell, hence the tests. 2097152 pages of 4096 bytes come
  // out as 8192 MB.
  const long long memoryMb = pages > 0 && pageSize > 0 ? static_cast<long long>(pages) * pageSize / (1024 * 1024) : 0;
  return "日志记录开始时间: " + TimeHelper::NowString("yyyy-MM-dd HH:mm:ss") + ", 版本: headless." + "\n" + u.sysname + " " +
         u.release + " " + u.machine + " " + std::to_string(std::thread::hardware_concurrency()) + " 存储容量:" +
         std::to_string(memoryMb) + " 图形设备: none 供应商: none 存储容量: 0 none";
}

}  // namespace

LogWriteer::LogWriteer() {
  const std::string folder = FolderOverride() ? *FolderOverride() : AppMidPlatform::LogFolder();
  // Thrown before the listener is attached: the destructor does not run for a half-built object,
  // so nothing would detach it.
  if (folder.empty()) throw std::runtime_error("LogWriteer: no log folder on this platform");
  m_logPath = folder;
  // Attached before the files are made, so their creation lines land in the general log.
  listener_ = engine::Debug::AddListener(
      [this](const std::string& m, const std::string& s, engine::LogType t) { OnLog(m, s, t); });
  InitWriter(LogName());
}

LogWriteer::~LogWriteer() {
  if (listener_ != 0) engine::Debug::RemoveListener(listener_);
}

std::string LogWriteer::LogName() {
  return TimeHelper::NowString("yyyy'年'M'月'd'日'H'点'm'分's'秒'") + ".txt";
}

void LogWriteer::InitWriter(const std::string& logName) {
  if (m_logPath.empty()) throw std::runtime_error("LogWriteer: no log folder on this platform");
  usuallyLogPath = engine::JoinPath(m_logPath, kUsually + logName);
  behaviorPath = engine::JoinPath(m_logPath, kBehavior + logName);
  Prune(kUsually);
  Prune(kBehavior);
  CreateFile(usuallyLogPath, usuallyBytes_);
  CreateFile(behaviorPath, behaviorBytes_);
}

void LogWriteer::Prune(const std::string& prefix) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::directory_entry> files;
  for (const auto& e : fs::directory_iterator(m_logPath, ec))
    if (e.is_regular_file(ec) && e.path().filename().string().rfind(prefix, 0) == 0) files.push_back(e);
  // With 12 files of a kind the loop at the end removes the 3 oldest and leaves 9; with 9 files
  // nothing is removed.
  if (static_cast<int>(files.size()) < kKeepFiles) return;
  // Ordered by write time because the unpadded numbers in the names do not sort by age: month 10
  // would come before month 9.
  std::sort(files.begin(), files.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    std::error_code e1, e2;
    return a.last_write_time(e1) < b.last_write_time(e2);
  });
  // Room for the one about to be made.
  for (std::size_t i = 0; i + kKeepFiles - 1 < files.size(); ++i) fs::remove(files[i].path(), ec);
}

void LogWriteer::CreateFile(const std::string& path, std::uint64_t& written) {
  std::string error;
  engine::File::Delete(path);
  if (!engine::Directory::Create(m_logPath, &error) || !engine::File::WriteAllText(path, "", &error)) {
    engine::Debug::LogError("can't Create file = " + path + ",\n" + error);
    return;
  }
  // Reset before the two log lines: for the general file they come back through OnLog and add to
  // this very count.
  written = 0;
  engine::Debug::Log("Create file = " + path);
  engine::Debug::Log(SystemInfo());
}

void LogWriteer::Append(const std::string& path, const std::string& text, std::uint64_t& written) {
  if (written >= kMaxFileBytes) return;
  std::ofstream out(path, std::ios::app | std::ios::binary);
  // An entry is not split. With 4194300 bytes written, a text of 10 is dropped whole, the closing
  // line takes its place, and the count jumps to the limit so that later calls return at once.
  if (written + text.size() > kMaxFileBytes) {
    const std::string closing = "[log capped at " + std::to_string(kMaxFileBytes) + " bytes]\n";
    out << closing;
    written = kMaxFileBytes;
    return;
  }
  out << text;
  written += text.size();
}

void LogWriteer::OnLog(const std::string& message, const std::string& stack, engine::LogType type) {
  // The writer's own error line is an entry too: it is not handled again.
  if (inListener_ || MiddleApi::DebugDisabled()) return;
  inListener_ = true;
  // Clears the flag on every way out, early return and exceptions included; left set, it would
  // silence the general log for good.
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inListener_};
  if (!engine::File::Exists(usuallyLogPath)) {
    engine::Debug::LogError("not Exists File = " + usuallyLogPath + " ！");
    return;
  }
  const std::string name = engine::LogTypeName(type);
  std::string line;
  switch (type) {
    case engine::LogType::Error:
    case engine::LogType::Assert:
    case engine::LogType::Exception: line = name + "：" + message + "\n" + stack; break;
    case engine::LogType::Log: line = name + "：" + message + "\n"; break;
    case engine::LogType::Warning: break;
  }
  Append(usuallyLogPath, line + "\n", usuallyBytes_);
}

// Does not ask MiddleApi::DebugDisabled, so behaviour lines are still written after the scripts
// switched the log off.
void LogWriteer::OnLogBehaviorLog(const std::string& str) {
  if (!engine::File::Exists(behaviorPath)) {
    engine::Debug::LogError("not Exists File = " + behaviorPath + " ！");
    return;
  }
  Append(behaviorPath, str + "\n" + "\n", behaviorBytes_);
}

void LogWriteer::SetFolderForTests(std::optional<std::string> folder) { FolderOverride() = std::move(folder); }

void LogWriteer::ResetForTests() {
  Singleton<LogWriteer>::ResetForTests();
  FolderOverride().reset();
}
