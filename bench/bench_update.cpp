// The start-up update of one 200 MB package of many small entries, served by nginx on loopback:
// BundleDownloader's download, write and unpack, run frame by frame as the update screen runs
// it, beside curl + unzip doing the same download and unpack. The argument: 0 into an empty
// hot-update folder, 1 over an installed copy of the same version (every file replaces an older
// one, as curl + unzip -o overwrite theirs). The frames go on after the update until the trash
// holding the old files and the downloaded package is empty; those frames count too. Counters:
// the longest single frame, the longest while the package arrives, the longest after the update
// while the trash empties, and the process's peak resident memory during the run (VmHWM, reset
// before it) beside the resident memory it started from.
//
// The package is made in a temporary folder at start and removed at the end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/ratio_reporter.h"
#include "engine/core/frame_driver.h"
#include "engine/core/settings.h"
#include "engine/io/file.h"
#include "engine/net/http.h"
#include "host/GameLoop.h"
#include "host/GameRoot.h"
#include "host/PathHelper.h"
#include "host/VersionRecords.h"
#include "hotupdate/BundleDownloader.h"
#include "hotupdate/TrashBin.h"
#include "resources/ZipUtility.h"
#include "tests/support/nginx_server.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kEntryBytes = 16 * 1024;
constexpr std::size_t kEntries = 200 * 1024 * 1024 / kEntryBytes;  // 12800 entries, 200 MiB

struct World {
  fs::path root;
  fs::path served;
  std::unique_ptr<testsupport::NginxServer> server;
  int packageSize = 0;
};

World* g_world = nullptr;

World* TheWorld() {
  static World* w = [] {
    auto* world = new World;
    world->root = fs::temp_directory_path() / ("bench_update_" + std::to_string(::getpid()));
    world->served = world->root / "served";
    const fs::path src = world->root / "src" / "data";
    std::mt19937 rng(7);
    std::string bytes(kEntryBytes, '\0');
    for (std::size_t i = 0; i < kEntries; ++i) {
      for (char& c : bytes) c = static_cast<char>(rng());
      const fs::path file = src / ("d" + std::to_string(i / 128)) / ("e" + std::to_string(i) + ".bin");
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fs::create_directories(world->served);
    const fs::path package = world->served / "big.zip";
    if (!ZipUtility::Zip({src.string()}, package.string(), engine::Settings::CfgZipPassword())) std::abort();
    fs::remove_all(world->root / "src");
    world->packageSize = static_cast<int>(fs::file_size(package));
    world->server = std::make_unique<testsupport::NginxServer>(world->served);
    g_world = world;
    return world;
  }();
  return w;
}

void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double StatusMiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
  return 0;
}

double PeakMiB() { return StatusMiB("VmHWM:"); }

// One frame as the update screen runs it; its length in milliseconds.
double Frame() {
  const auto start = std::chrono::steady_clock::now();
  engine::FrameDriver::Step(1.0f / 60.0f);
  GameLoop::onUpdate.Fire();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_UpdateEndToEnd(benchmark::State& state) {
  World* w = TheWorld();
  const bool over = state.range(0) != 0;
  GameRoot::Start();
  double longest = 0;
  double longestDownload = 0;
  double longestAfter = 0;
  double peak = 0;
  double startRss = 0;
  const fs::path persistent = w->root / "persistent";
  HostUpdateDict info;
  info.lastest_version = "1.11";
  info.lastest_version_code = 11;
  info.update_client_res_url = w->server->Url("");
  info.res_info = {HostInfoNew{"1.11", 11, "big.zip", w->packageSize}};
  // A whole update, frame by frame; false when it failed.
  const auto update = [&](bool measured) {
    BundleDownloader downloader(ResVer{"1.10", 10, 0}, [info] { return std::optional<HostUpdateDict>(info); });
    engine::Task<bool> run = downloader.StartAsync(10);
    while (!run.IsCompleted()) {
      const double ms = Frame();
      if (measured) {
        longest = std::max(longest, ms);
        if (downloader.webRequest && downloader.webRequest->Request && !downloader.webRequest->Request->isDone())
          longestDownload = std::max(longestDownload, ms);
      }
      if (!run.IsCompleted()) engine::net::Http::Wait(1);
    }
    if (!run.Result()) return false;
    downloader.SaveDownloadData();
    return true;
  };
  for (auto _ : state) {
    state.PauseTiming();
    GameRoot::ResetWorld();
    PathHelper::SetFolders(w->root.string(), w->root.string(), persistent.string());
    if (!over) fs::remove_all(persistent);
    else if (!fs::exists(persistent / "game" / "HotVersion.json") && !update(false)) state.SkipWithError("the first update failed");
    TrashBin::WaitIdle();
    ResetPeak();
    startRss = std::max(startRss, StatusMiB("VmRSS:"));
    state.ResumeTiming();

    if (!update(true)) state.SkipWithError("the update failed");
    while (!TrashBin::Idle()) {
      const double ms = Frame();
      longest = std::max(longest, ms);
      longestAfter = std::max(longestAfter, ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.PauseTiming();
    peak = std::max(peak, PeakMiB());
    state.ResumeTiming();
  }
  state.counters["longest_frame_ms"] = longest;
  state.counters["download_frame_ms"] = longestDownload;
  state.counters["after_frame_ms"] = longestAfter;
  state.counters["peak_MiB"] = peak;
  state.counters["start_MiB"] = startRss;
}
BENCHMARK(BM_UpdateEndToEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_CurlUnzip(benchmark::State& state) {
  World* w = TheWorld();
  const bool over = state.range(0) != 0;
  const fs::path out = w->root / "curl_out";
  const fs::path file = w->root / "curl.zip";
  const std::string cmd = "curl -s -f -o '" + file.string() + "' '" + w->server->Url("/big.zip") + "' && unzip -q -o -P '" +
                          engine::Settings::CfgZipPassword() + "' '" + file.string() + "' -d '" + out.string() + "'";
  for (auto _ : state) {
    state.PauseTiming();
    if (!over) fs::remove_all(out);
    else if (!fs::exists(out) && std::system(cmd.c_str()) != 0) state.SkipWithError("curl + unzip failed");
    fs::remove(file);
    state.ResumeTiming();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl + unzip failed");
  }
}
BENCHMARK(BM_CurlUnzip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  const int rc = bench::RunWithRatios(
      argc, argv, {{"BM_UpdateEndToEnd/0/iterations:2/real_time", "BM_CurlUnzip/0/iterations:2/real_time"},
                   {"BM_UpdateEndToEnd/1/iterations:2/real_time", "BM_CurlUnzip/1/iterations:2/real_time"}});
  if (g_world != nullptr) {
    g_world->server.reset();
    std::error_code ec;
    fs::remove_all(g_world->root, ec);
  }
  return rc;
}
