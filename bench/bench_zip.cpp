// Reading the script archive and unpacking a downloaded package, each beside the system's
// `unzip` on the same archive. The `unzip` runs are external processes started with
// std::system inside the benchmark loop, so their figures include process start-up; all four
// report wall time.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/zip/zip_reader.h"
#include "engine/zip/zip_writer.h"
#include "resources/ZipUtility.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "bench-pw";

// Lua-looking text with enough variety that deflate does not shrink it to nothing.
std::string ScriptText(std::mt19937& rng, std::size_t bytes) {
  static const char* words[] = {"local", "function", "return", "end", "if", "then", "else", "for", "in", "pairs",
                                "self", "nil", "true", "false", "table.insert", "math.floor", "string.format"};
  std::uniform_int_distribution<int> word(0, 16);
  std::uniform_int_distribution<int> number(0, 1 << 30);
  std::string text;
  while (text.size() < bytes) {
    text += words[word(rng)];
    text += " v" + std::to_string(number(rng)) + " = " + std::to_string(number(rng)) + "\n";
  }
  return text;
}

struct Fixture {
  fs::path dir;
  std::string luasZip;
  std::vector<std::uint8_t> luasBytes;
  std::string package;
  std::uint64_t luasPayload = 0;
  std::uint64_t packagePayload = 0;

  Fixture() {
    dir = fs::temp_directory_path() / ("bench_zip_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::mt19937 rng(7);
    // About 5 MB of archive: 400 scripts.
    luasZip = (dir / "Luas.zip").string();
    {
      auto writer = engine::zip::ZipWriter::ToFile(luasZip, kPassword);
      for (int i = 0; i < 400; ++i) {
        std::string text = ScriptText(rng, 28000);
        luasPayload += text.size();
        writer.AddFile("Luas/module" + std::to_string(i / 40) + "/file" + std::to_string(i) + ".lua", text);
      }
      writer.Finish();
    }
    std::ifstream in(luasZip, std::ios::binary);
    luasBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // About 20 MB of archive: 80 bundles of 256 KiB barely compressible bytes, in folders.
    package = (dir / "package.zip").string();
    {
      auto writer = engine::zip::ZipWriter::ToFile(package, kPassword);
      std::uniform_int_distribution<int> byte(0, 255);
      for (int f = 0; f < 4; ++f) writer.AddDirectory("bundles" + std::to_string(f));
      for (int i = 0; i < 80; ++i) {
        std::string data(256 * 1024, '\0');
        for (char& c : data) c = static_cast<char>(byte(rng));
        packagePayload += data.size();
        writer.AddFile("bundles" + std::to_string(i % 4) + "/b" + std::to_string(i) + ".ab", data);
      }
      writer.Finish();
    }
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

// Every script, the way the script archive is loaded: open over the bytes, read each ".lua" whole.
void BM_ReadScriptArchive_ZipLayer(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    auto reader = engine::zip::ZipReader::OpenBytes(f.luasBytes, kPassword);
    std::size_t total = 0;
    for (const auto& entry : reader.Entries()) {
      if (entry.name.ends_with(".lua")) total += reader.ReadString(entry.index, 131072).size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["archive_MB"] = static_cast<double>(f.luasBytes.size()) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.luasPayload));
}
BENCHMARK(BM_ReadScriptArchive_ZipLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// `unzip -p` of the same archive (external process, output discarded).
void BM_ReadScriptArchive_UnzipP(benchmark::State& state) {
  Fixture& f = Data();
  std::string command = "unzip -qq -p -P " + std::string(kPassword) + " '" + f.luasZip + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("unzip failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.luasPayload));
}
BENCHMARK(BM_ReadScriptArchive_UnzipP)->Unit(benchmark::kMillisecond)->UseRealTime();

// Unpacking the package into a folder, replacing the files of the previous run.
void BM_UnpackPackage_ZipUtility(benchmark::State& state) {
  Fixture& f = Data();
  std::string out = (f.dir / "out_ziputility").string() + "/";
  for (auto _ : state) {
    if (!ZipUtility::UnzipFile(f.package, out, kPassword)) state.SkipWithError("unpack failed");
  }
  state.counters["archive_MB"] = static_cast<double>(fs::file_size(f.package)) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.packagePayload));
}
BENCHMARK(BM_UnpackPackage_ZipUtility)->Unit(benchmark::kMillisecond)->UseRealTime();

// `unzip -o` of the same package into a folder (external process).
void BM_UnpackPackage_Unzip(benchmark::State& state) {
  Fixture& f = Data();
  std::string out = (f.dir / "out_unzip").string();
  std::string command = "unzip -qq -o -P " + std::string(kPassword) + " '" + f.package + "' -d '" + out + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("unzip failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.packagePayload));
}
BENCHMARK(BM_UnpackPackage_Unzip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
