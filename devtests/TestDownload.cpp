/*
 * Fetches a zip over the network, writes it into the hot-update folder, unpacks it there and
 * deletes it. The download coroutine owns the retry loop and hands each received body to a
 * synchronous helper, whose bool decides between finishing and another attempt. Failures are
 * logged and become false.
 */
#include "devtests/TestDownload.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/safe_name.h"
#include "engine/io/file.h"
#include "host/PathHelper.h"
#include "hotupdate/WebRequestAsync.h"
#include "resources/ZipUtility.h"

namespace {

// Writes, unpacks and deletes the package; false (with an error line) when any step fails.
bool SaveAndUnpack(const std::string& url, const std::string& bytes) {
  try {
    const std::string hot = PathHelper::AppHotfixResPath();
    const std::string savePath = engine::JoinPath(hot, TestDownload::kPackage);
    engine::Debug::Log("==========savePath=" + savePath);
    std::error_code ec;
    // The error code is ignored here because a folder that could not be created makes the write
    // below fail, which is reported.
    std::filesystem::create_directories(hot, ec);
    std::string why;
    if (!engine::File::WriteAllText(savePath, bytes, &why)) {
      engine::Debug::LogError("download zip error: " + url + "\ncannot write " + savePath + ": " + why);
      return false;
    }
    const bool unpacked = ZipUtility::UnzipFile(savePath, !hot.empty() && hot.back() == '/' ? hot : hot + "/");
    // Runs after a failed unpack too; its own error is dropped, so the result depends on unpacking
    // alone.
    std::filesystem::remove(savePath, ec);
    return unpacked;
  } catch (const std::exception& e) {
    engine::Debug::LogError("download zip error: " + url + "\n" + e.what());
    return false;
  }
}

}  // namespace

engine::Task<bool> TestDownload::DownloadAsync(std::string download_url) {
  // Plain concatenation: the address must already end with its separator.
  const std::string url = download_url + kPackage;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto request = std::make_unique<WebRequestAsync>();
    bool done = false;
    try {
      const std::string error = co_await request->DownloadAsync(url, kTimeoutSeconds);
      engine::Debug::Log("===开始下载==" + url);
      if (!error.empty()) {
        engine::Debug::LogError("download fail:" + url + "=====" + error);
      } else {
        done = SaveAndUnpack(url, request->Request ? request->Request->data() : std::string());
      }
    } catch (const std::exception& e) {
      engine::Debug::LogError("download error: " + url + "\n" + e.what());
      done = false;
    }
    // Must follow SaveAndUnpack, which reads the body out of the request.
    request->Dispose();
    if (done) co_return true;
  }
  co_return false;
}

engine::Task<bool> TestDownload::StartCheckDownload(std::string download_url) {
  const bool ok = co_await DownloadAsync(std::move(download_url));
  co_return ok;
}
