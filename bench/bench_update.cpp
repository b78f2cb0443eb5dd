// The start-up update of one 200 MB package of many small entries, served by nginx on loopback:
// BundleDownloader's download, write and unpack, run frame by frame as the update screen runs
// it, beside curl + unzip doing the same download and unpack. Counters: the longest single frame
// and the process's peak resident memory during the run (VmHWM, reset before it).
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

double PeakMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

void BM_UpdateEndToEnd(benchmark::State& state) {
  World* w = TheWorld();
  GameRoot::Start();
  double longest = 0;
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    GameRoot::ResetWorld();
    const fs::path persistent = w->root / "persistent";
    fs::remove_all(persistent);
    PathHelper::SetFolders(w->root.string(), w->root.string(), persistent.string());
    HostUpdateDict info;
    info.lastest_version = "1.11";
    info.lastest_version_code = 11;
    info.update_client_res_url = w->server->Url("");
    info.res_info = {HostInfoNew{"1.11", 11, "big.zip", w->packageSize}};
    BundleDownloader downloader(ResVer{"1.10", 10, 0}, [info] { return std::optional<HostUpdateDict>(info); });
    ResetPeak();
    state.ResumeTiming();

    engine::Task<bool> run = downloader.StartAsync(10);
    while (!run.IsCompleted()) {
      const auto start = std::chrono::steady_clock::now();
      engine::FrameDriver::Step(1.0f / 60.0f);
      GameLoop::onUpdate.Fire();
      longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (!run.IsCompleted()) engine::net::Http::Wait(1);
    }
    if (!run.Result()) state.SkipWithError("the update failed");
    downloader.SaveDownloadData();
    state.PauseTiming();
    peak = std::max(peak, PeakMiB());
    state.ResumeTiming();
  }
  state.counters["longest_frame_ms"] = longest;
  state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_UpdateEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_CurlUnzip(benchmark::State& state) {
  World* w = TheWorld();
  const fs::path out = w->root / "curl_out";
  const fs::path file = w->root / "curl.zip";
  const std::string cmd = "curl -s -f -o '" + file.string() + "' '" + w->server->Url("/big.zip") + "' && unzip -q -o -P '" +
                          engine::Settings::CfgZipPassword() + "' '" + file.string() + "' -d '" + out.string() + "'";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::remove(file);
    state.ResumeTiming();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl + unzip failed");
  }
}
BENCHMARK(BM_CurlUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  const int rc = bench::RunWithRatios(
      argc, argv, {{"BM_UpdateEndToEnd/iterations:2/real_time", "BM_CurlUnzip/iterations:2/real_time"}});
  if (g_world != nullptr) {
    g_world->server.reset();
    std::error_code ec;
    fs::remove_all(g_world->root, ec);
  }
  return rc;
}
