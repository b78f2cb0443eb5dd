#pragma once
// The hot-update tests' world: a packaged folder and a persistent folder of the test's own (the
// hot-update folder lies in the latter), nginx serving a folder the test fills, and helpers
// that make packages with the project's own packers and run frames until an update ends.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/frame_driver.h"
#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/net/http.h"
#include "host/GameLoop.h"
#include "host/PathHelper.h"
#include "host/VersionRecords.h"
#include "hotupdate/BundleDownloader.h"
#include "resources/ZipUtility.h"
#include "tests/support/game_world.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_folder.h"

namespace hottest {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p) {
  std::optional<std::string> text = engine::File::ReadAllText(p.string());
  return text.value_or("<missing>");
}

class HotUpdateTest : public testsupport::WorldTest {
protected:
  void SetUp() override {
    testsupport::WorldTest::SetUp();
    if (!testsupport::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    root_ = testsupport::MakeTestFolder("hot");
    packaged_ = root_ / "packaged";
    served_ = root_ / "served";
    fs::create_directories(packaged_);
    fs::create_directories(served_);
    PathHelper::SetFolders(packaged_.string(), packaged_.string(), (root_ / "persistent").string());
    hot_ = PathHelper::AppHotfixResPath();
    server_ = std::make_unique<testsupport::NginxServer>(served_);
  }
  void TearDown() override {
    BundleDownloader::bytesPerFrame = bytesPerFrame_;  // tests make the frame's budgets small
    BundleDownloader::frameMicros = frameMicros_;
    server_.reset();
    testsupport::WorldTest::TearDown();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A package: the files (name -> content) packed by ZipUtility with the download password.
  std::string Zip(const std::map<std::string, std::string>& files, const std::string& password) {
    const fs::path dir = root_ / ("zip" + std::to_string(zips_++));
    std::vector<std::string> tops;
    for (const auto& [name, content] : files) {
      testsupport::WriteFile(dir / name, content);
      const std::string top = (dir / fs::path(name).begin()->string()).string();
      if (std::find(tops.begin(), tops.end(), top) == tops.end()) tops.push_back(top);
    }
    const fs::path out = root_ / ("zip" + std::to_string(zips_++) + ".zip");
    EXPECT_TRUE(ZipUtility::Zip(tops, out.string(), password));
    return ReadFile(out);
  }
  std::string Zip(const std::map<std::string, std::string>& files) { return Zip(files, engine::Settings::CfgZipPassword()); }

  // Puts bytes on the server under name; the entry of the update information for it.
  HostInfoNew Serve(const std::string& name, const std::string& bytes, int code, const std::string& version = "") {
    testsupport::WriteFile(served_ / name, bytes);
    return HostInfoNew{version.empty() ? "1." + std::to_string(code) : version, code, name, static_cast<int>(bytes.size())};
  }

  HostUpdateDict Info(std::vector<HostInfoNew> packages, const std::string& base = "") {
    HostUpdateDict info;
    info.lastest_version = "1.99";
    info.lastest_version_code = 99;
    info.update_client_res_url = base.empty() ? server_->Url("") : base;
    info.res_info = std::move(packages);
    return info;
  }

  std::unique_ptr<BundleDownloader> Downloader(const HostUpdateDict& info, int packagedCode = 10) {
    auto shared = std::make_shared<HostUpdateDict>(info);
    return std::make_unique<BundleDownloader>(ResVer{"1." + std::to_string(packagedCode), packagedCode, 0},
                                              [shared] { return std::optional<HostUpdateDict>(*shared); });
  }

  // One frame as the update screen runs it: the engine's stages, then GameLoop.onUpdate.
  static void Frame() {
    engine::FrameDriver::Step(testsupport::kFrame);
    GameLoop::onUpdate.Fire();
  }

  // Runs frames until the task ends (at most 30 s); `each` runs after every frame.
  template <class T>
  static std::optional<T> RunUntilDone(const engine::Task<T>& task, const std::function<void()>& each = {},
                                       int* frames = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int n = 0;
    while (!task.IsCompleted() && std::chrono::steady_clock::now() < end) {
      Frame();
      ++n;
      if (each) each();
      if (!task.IsCompleted()) engine::net::Http::Wait(2);
    }
    if (frames != nullptr) *frames = n;
    if (!task.IsCompleted()) return std::nullopt;
    return task.Result();
  }

  // The analytics records queued meanwhile ("104;<version>;<net>;true").
  static std::vector<std::string> Records(const engine::LogCapture& log) {
    std::vector<std::string> out;
    const std::string prefix = "进入的内容是";
    for (const std::string& m : log.Messages(engine::LogType::Log))
      if (m.rfind(prefix, 0) == 0) out.push_back(m.substr(prefix.size()));
    return out;
  }

  fs::path root_, packaged_, served_;
  std::string hot_;
  std::unique_ptr<testsupport::NginxServer> server_;
  int zips_ = 0;
  std::size_t bytesPerFrame_ = BundleDownloader::bytesPerFrame;
  int frameMicros_ = BundleDownloader::frameMicros;
};

}  // namespace hottest
