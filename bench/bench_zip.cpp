// Reading the script archive and unpacking a downloaded package, each beside Info-ZIP's `unzip`
// on the same archive, made by Info-ZIP `zip -P` at the start of the run. `unzip` is started
// directly (posix_spawn, no shell) and timed as a whole process the way a user runs it; the
// project's side of the script archive is the program `archive_read` (built beside this one),
// also timed as a whole process, start included. Every figure is wall time. And loading one
// zone of the configuration archive in memory, beside libzip reading the same bytes directly.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <zip.h>

#include "bench/ratio_reporter.h"
#include "engine/core/settings.h"
#include "engine/zip/zip_reader.h"
#include "engine/zip/zip_writer.h"
#include "resources/ZipUtility.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

// Runs argv[0] (looked up on PATH unless it has a slash) with stdout to /dev/null; true when it
// exited with 0.
bool Run(const std::vector<std::string>& args, const fs::path& cwd = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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

void WriteFile(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

struct Fixture {
  fs::path dir;
  fs::path archiveRead;
  std::string password = engine::Settings::LuasZipPassword();
  std::string luasZip;
  std::vector<std::uint8_t> luasBytes;
  std::string package;
  std::uint64_t luasPayload = 0;
  std::uint64_t packagePayload = 0;
  bool ok = true;

  Fixture() {
    archiveRead = fs::read_symlink("/proc/self/exe").parent_path() / "archive_read";
    dir = fs::temp_directory_path() / ("bench_zip_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::mt19937 rng(7);
    // About 6 MB of archive: 400 scripts in 10 folders.
    for (int i = 0; i < 400; ++i) {
      std::string text = ScriptText(rng, 28000);
      luasPayload += text.size();
      WriteFile(dir / "src" / "Luas" / ("module" + std::to_string(i / 40)) / ("file" + std::to_string(i) + ".lua"), text);
    }
    luasZip = (dir / "Luas.zip").string();
    ok = ok && Run({"zip", "-q", "-r", "-P", password, luasZip, "Luas"}, dir / "src");
    std::ifstream in(luasZip, std::ios::binary);
    luasBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // About 21 MB of archive: 80 bundles of 256 KiB barely compressible bytes, in 4 folders.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 80; ++i) {
      std::string data(256 * 1024, '\0');
      for (char& c : data) c = static_cast<char>(byte(rng));
      packagePayload += data.size();
      WriteFile(dir / "pkg" / ("bundles" + std::to_string(i % 4)) / ("b" + std::to_string(i) + ".ab"), data);
    }
    package = (dir / "package.zip").string();
    ok = ok && Run({"zip", "-q", "-r", "-P", password, package, "."}, dir / "pkg");
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

// The project's side, as a process: archive_read reads the file and every script into memory.
void BM_ReadScriptArchive_ArchiveRead(benchmark::State& state) {
  Fixture& f = Data();
  if (!f.ok) return state.SkipWithError("zip failed");
  for (auto _ : state) {
    if (!Run({f.archiveRead.string(), f.luasZip})) state.SkipWithError("archive_read failed");
  }
  state.counters["archive_MB"] = static_cast<double>(f.luasBytes.size()) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.luasPayload));
}
BENCHMARK(BM_ReadScriptArchive_ArchiveRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: `unzip -p` of the same archive, output discarded.
void BM_ReadScriptArchive_UnzipP(benchmark::State& state) {
  Fixture& f = Data();
  if (!f.ok) return state.SkipWithError("zip failed");
  for (auto _ : state) {
    if (!Run({"unzip", "-qq", "-p", "-P", f.password, f.luasZip})) state.SkipWithError("unzip failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.luasPayload));
}
BENCHMARK(BM_ReadScriptArchive_UnzipP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The zip layer alone, in this process, over the archive's bytes (no baseline: for profiles).
void BM_ReadScriptArchive_ZipLayer(benchmark::State& state) {
  Fixture& f = Data();
  if (!f.ok) return state.SkipWithError("zip failed");
  for (auto _ : state) {
    auto reader = engine::zip::ZipReader::OpenBytes(f.luasBytes, f.password);
    std::size_t total = 0;
    for (const auto& entry : reader.Entries()) {
      if (entry.name.ends_with(".lua")) total += reader.ReadString(entry.index).size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.luasPayload));
}
BENCHMARK(BM_ReadScriptArchive_ZipLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Unpacking the package into a folder, replacing the files of the previous run.
void BM_UnpackPackage_ZipUtility(benchmark::State& state) {
  Fixture& f = Data();
  if (!f.ok) return state.SkipWithError("zip failed");
  std::string out = (f.dir / "out_ziputility").string() + "/";
  for (auto _ : state) {
    if (!ZipUtility::UnzipFile(f.package, out, f.password)) state.SkipWithError("unpack failed");
  }
  state.counters["archive_MB"] = static_cast<double>(fs::file_size(f.package)) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.packagePayload));
}
BENCHMARK(BM_UnpackPackage_ZipUtility)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: `unzip -o` of the same package into a folder.
void BM_UnpackPackage_Unzip(benchmark::State& state) {
  Fixture& f = Data();
  if (!f.ok) return state.SkipWithError("zip failed");
  std::string out = (f.dir / "out_unzip").string();
  for (auto _ : state) {
    if (!Run({"unzip", "-qq", "-o", "-P", f.password, f.package, "-d", out})) state.SkipWithError("unzip failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.packagePayload));
}
BENCHMARK(BM_UnpackPackage_Unzip)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- loading one zone of the configuration archive ------------------------------------------

// A cfg.zip in memory, packed as the packer does: the outer archive under the configuration
// password holds one inner plain archive per zone; the zone read here has 6 groups of 40 JSON
// tables of 1-12 KB (about 1.5 MB of text).
struct ZoneFixture {
  std::string password = engine::Settings::CfgZipPassword();
  std::string zone = "/Config/Battle/";
  std::vector<std::uint8_t> cfg;
  std::uint64_t payload = 0;
  std::size_t tables = 0;

  ZoneFixture() {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> length(1000, 12000);
    auto inner = [&](const std::string& name, int groups) {
      auto writer = engine::zip::ZipWriter::ToMemory({}, 6);
      writer.AddDirectory(name + "/");
      for (int g = 0; g < groups; ++g) {
        const std::string folder = name + "/group" + std::to_string(g) + "/";
        writer.AddDirectory(folder);
        for (int t = 0; t < 40; ++t) {
          std::string text = "{\"rows\":[\n" + ScriptText(rng, static_cast<std::size_t>(length(rng))) + "]}";
          if (name == "Battle") {
            payload += text.size();
            ++tables;
          }
          writer.AddFile(folder + "table" + std::to_string(t) + ".json", text);
        }
      }
      return writer.Finish();
    };
    auto outer = engine::zip::ZipWriter::ToMemory(password, 6);
    for (const char* name : {"Avatar", "Battle", "Shop"}) {
      const std::vector<std::uint8_t> bytes = inner(name, name == std::string("Battle") ? 6 : 2);
      outer.AddFile(std::string("Config/") + name + ".zip", std::span<const std::uint8_t>(bytes));
    }
    cfg = outer.Finish();
  }
};

ZoneFixture& Zone() {
  static ZoneFixture fixture;
  return fixture;
}

// The project's side: what the configuration manager does to load a zone.
void BM_LoadConfigZone_ZipUtility(benchmark::State& state) {
  ZoneFixture& f = Zone();
  for (auto _ : state) {
    auto inner = ZipUtility::GetConfigZoneDataFromZip(f.cfg, f.zone, f.password);
    if (!inner) return state.SkipWithError("no zone");
    auto data = ZipUtility::UnzipConfigZoneFromZip(*inner, f.zone, "");
    if (!data || data->texts.size() != f.tables) return state.SkipWithError("zone not read");
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.payload));
}
BENCHMARK(BM_LoadConfigZone_ZipUtility)->Unit(benchmark::kMicrosecond);

// Baseline: the same bytes read with libzip directly, every table into a string of its own.
std::vector<std::uint8_t> LibzipRead(zip_t* archive, zip_uint64_t index, std::vector<std::uint8_t>& out) {
  zip_stat_t st;
  zip_stat_init(&st);
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file == nullptr || zip_stat_index(archive, index, 0, &st) != 0) return {};
  out.resize(static_cast<std::size_t>(st.size));
  const zip_int64_t n = zip_fread(file, out.data(), out.size());
  zip_fclose(file);
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

void BM_LoadConfigZone_Libzip(benchmark::State& state) {
  ZoneFixture& f = Zone();
  std::vector<std::uint8_t> buffer;
  for (auto _ : state) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(f.cfg.data(), f.cfg.size(), 0, &error);
    zip_t* outer = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_set_default_password(outer, f.password.c_str());
    const std::vector<std::uint8_t> innerBytes = LibzipRead(outer, static_cast<zip_uint64_t>(zip_name_locate(outer, "Config/Battle.zip", 0)), buffer);
    zip_discard(outer);
    zip_source_t* innerSource = zip_source_buffer_create(innerBytes.data(), innerBytes.size(), 0, &error);
    zip_t* inner = zip_open_from_source(innerSource, ZIP_RDONLY, &error);
    std::vector<std::pair<std::string, std::string>> texts;
    const zip_int64_t count = zip_get_num_entries(inner, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const std::string name = zip_get_name(inner, static_cast<zip_uint64_t>(i), 0);
      if (name.find(".json") == std::string::npos) continue;
      LibzipRead(inner, static_cast<zip_uint64_t>(i), buffer);
      texts.emplace_back("/Config/" + name, std::string(buffer.begin(), buffer.end()));
    }
    zip_discard(inner);
    if (texts.size() != f.tables) return state.SkipWithError("zone not read");
    benchmark::DoNotOptimize(texts);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.payload));
}
BENCHMARK(BM_LoadConfigZone_Libzip)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv,
                              {{"BM_ReadScriptArchive_ArchiveRead/real_time", "BM_ReadScriptArchive_UnzipP/real_time"},
                               {"BM_UnpackPackage_ZipUtility/real_time", "BM_UnpackPackage_Unzip/real_time"},
                               {"BM_LoadConfigZone_ZipUtility", "BM_LoadConfigZone_Libzip"}});
}
