#pragma once
// The desktop log files, made by the scripts: every log entry goes to the general log
// "Output/Log/普通日志<name>", the scripts' behaviour lines to "Output/Log/行为日志<name>", the
// name being the local time of creation ("2026年1月5日9点30分5秒.txt"). Both files are made anew
// at each start, with the creation lines and the system information first.
//
// So that a long run cannot fill the disk, each file stops growing at kMaxFileBytes (one closing
// line says so) and the folder keeps the newest kKeepFiles files of each kind. Where there is no
// log folder (phone builds) creating the writer fails and leaves no listener behind.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/log.h"
#include "host/Singleton.h"

class LogWriteer : public Singleton<LogWriteer> {
public:
  static constexpr std::uint64_t kMaxFileBytes = 4u << 20;
  static constexpr int kKeepFiles = 10;

  LogWriteer();  // throws where there is no log folder
  ~LogWriteer() override;

  void InitWriter(const std::string& logName);
  void OnLogBehaviorLog(const std::string& str);
  const std::string& logPath() const { return m_logPath; }
  // "<year>年<month>月<day>日<hour>点<minute>分<second>秒.txt", local time, no padding.
  static std::string LogName();

  std::string m_logPath;
  std::string usuallyLogPath;
  std::string behaviorPath;
  std::string m_txt;

  // Tests: the log folder in place of the build's (none: the build's).
  static void SetFolderForTests(std::optional<std::string> folder);
  static void ResetForTests();

private:
  void OnLog(const std::string& message, const std::string& stack, engine::LogType type);
  void CreateFile(const std::string& path, std::uint64_t& written);
  void Append(const std::string& path, const std::string& text, std::uint64_t& written);
  void Prune(const std::string& prefix);

  std::uint64_t listener_ = 0;
  std::uint64_t usuallyBytes_ = 0;
  std::uint64_t behaviorBytes_ = 0;
  bool inListener_ = false;
};
