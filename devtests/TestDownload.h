#pragma once
// A download test of one package: "<address>testupdate.zip" is fetched (two attempts, each with
// a 90-second time-out), written to the hot-update folder, unpacked there without a password
// and deleted. The task completes from the per-frame hook, like every download task.

#include <string>

#include "engine/core/task.h"

class TestDownload {
public:
  static constexpr int kAttempts = 2;
  static constexpr int kTimeoutSeconds = 90;
  static constexpr const char* kPackage = "testupdate.zip";

  // True once an attempt downloaded and unpacked the package; false after two failed attempts.
  engine::Task<bool> DownloadAsync(std::string download_url);
  // Awaits DownloadAsync and gives its result.
  engine::Task<bool> StartCheckDownload(std::string download_url);
};
