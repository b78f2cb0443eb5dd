// Bundle cache hot paths: loading a bundle with 20 dependencies (cold: nothing loaded and no
// order worked out yet; warm: already loaded, only references added), and instantiating a
// template of 200 nodes. And opening one bundle file from disk holding a 64 KiB or a 1 B asset,
// beside what a caller would write by hand for the same file: one read and one AES-128-GCM
// decrypt with OpenSSL.

#include <benchmark/benchmark.h>

#include "engine/modules/modules.h"
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/assets/asset_bundle.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/core/settings.h"
#include "host/PathHelper.h"
#include "bench/ratio_reporter.h"
#include "engine/assets/bundle_file.h"
#include "resources/ABResources.h"
#include "resources/AssetBundleHelper.h"
#include "tools/bundle_packer/packer.h"

namespace fs = std::filesystem;

namespace {

// Bundles are named d0 to d19. The root bundle names d0 directly, so this must stay at least 1.
constexpr int kDependencies = 20;
constexpr int kNodes = 200;

// Sources: "root" on a chain of 20 bundles, each depending on the next (full lists grow along
// the chain), and "big" holding a 200-node template.
const fs::path& Folder() {
  // The lambda runs once, on the first call, and later calls return the same path. It also points
  // PathHelper at the new folders, so each bundle benchmark calls Folder() before it touches
  // ABResources.
  static const fs::path folder = [] {
    fs::path root = fs::temp_directory_path() / ("bench_bundles_" + std::to_string(::getpid()));
    // Clears anything left by an earlier process that had the same id.
    fs::remove_all(root);
    fs::create_directories(root / "src");
    // Splices deps and assets unchanged into JSON arrays, so callers must pass valid JSON
    // fragments; an empty string gives an empty array. The temporary stream closes at the end of
    // the statement, so the file is complete before the packer reads it.
    auto write = [&](const std::string& stem, const std::string& deps, const std::string& assets) {
      std::ofstream(root / "src" / (stem + ".bundle.json")) << R"({"dependencies": [)" + deps + R"(], "assets": [)" + assets + "]}";
    };
    auto text = [](const std::string& name) { return R"({"name": ")" + name + R"(", "type": "TextAsset", "text": "x"})"; };
    write("root", "\"d0.ab\"", text("root"));
    for (int i = 0; i < kDependencies; ++i) {
      // d0 depends on d1.ab and so on; for i = 19 the list is empty, which ends the chain.
      std::string deps = i + 1 < kDependencies ? "\"d" + std::to_string(i + 1) + ".ab\"" : "";
      write("d" + std::to_string(i), deps, text("d" + std::to_string(i)));
    }
    std::string children;
    // kNodes / 10 is 20, so i runs from 1 to 19: 19 children with 9 leaves each make 190 nodes,
    // and the top node brings the tree to 191.
    for (int i = 1; i < kNodes / 10; ++i) {
      std::string grand;
      for (int j = 0; j < 9; ++j) grand += std::string(j ? "," : "") + R"({"name": "n)" + std::to_string(i) + "_" + std::to_string(j) + R"(", "position": [1, 2, 3]})";
      children += std::string(i > 1 ? "," : "") + R"({"name": "n)" + std::to_string(i) + R"(", "children": [)" + grand + "]}";
    }
    // The table entry refers to its node by the path n1/n1_0, the first leaf made above, so the
    // naming scheme of the loops and this path must change together.
    write("big", "", R"({"name": "Big", "type": "GameObject", "node": {"name": "Big", "children": [)" + children +
                         R"(], "components": [{"type": "NamedNodeTable", "fields": {"entries": [{"key": "a", "value": {"node": "n1/n1_0"}}]}}]}})");
    packer::PackResult r = packer::PackBundles((root / "src").string(), (root / "packaged").string(), engine::Settings::BundleKey());
    // A throw here leaves the static unset, so the next call to Folder() starts again from an
    // empty folder.
    if (!r.ok) throw std::runtime_error(r.errors.front());
    PathHelper::SetFolders((root / "data").string(), (root / "packaged").string(), (root / "persist").string());
    return root;
  }();
  return folder;
}

// Puts the bundle system back to its starting state. The old instance is disposed before it is
// reset, and HasInstance avoids creating one just to dispose of it. DependenciesHelper keeps its
// own state, so it is cleared separately.
void Fresh() {
  if (ABResources::HasInstance()) ABResources::GetInstance()->Dispose();
  ABResources::ResetForTests();
  DependenciesHelper::Clear();
  ABResources::GetInstance()->Init();
}

void BM_LoadBundleCold(benchmark::State& state) {
  Folder();
  for (auto _ : state) {
    // Teardown and Init stay outside the timing. Only state inside the process is reset: the
    // bundle files may still sit in the system's page cache.
    state.PauseTiming();
    Fresh();
    state.ResumeTiming();
    ABResources::GetInstance()->LoadBundle("root.ab");
  }
  // No Fresh() follows the last iteration, so this counts what a single load left behind.
  state.counters["bundles"] = static_cast<double>(ABResources::GetInstance()->bundles.size());
}
BENCHMARK(BM_LoadBundleCold)->Unit(benchmark::kMicrosecond);

void BM_LoadBundleWarm(benchmark::State& state) {
  Folder();
  Fresh();
  ABResources* r = ABResources::GetInstance();
  // This reference is held through the whole loop, so the UnloadBundle below never releases the
  // last one and no iteration goes back to disk.
  r->LoadBundle("root.ab");
  for (auto _ : state) {
    r->LoadBundle("root.ab");
    r->UnloadBundle("root.ab");
  }
}
BENCHMARK(BM_LoadBundleWarm)->Unit(benchmark::kMicrosecond);

void BM_InstantiateTemplate200(benchmark::State& state) {
  Folder();
  Fresh();
  ABResources::GetInstance()->LoadBundle("big.ab");
  // The cast gives null both for a missing asset and for one of another type. The bundle is not
  // unloaded in this function, so the template stays in place for the loop.
  auto* prefab = dynamic_cast<engine::GameObject*>(ABResources::GetInstance()->GetAsset("big.ab", "Big").get());
  if (!prefab) {
    state.SkipWithError("template missing");
    return;
  }
  for (auto _ : state) {
    engine::GameObject* copy = engine::Instantiate(prefab);
    benchmark::DoNotOptimize(copy);
    // Only Instantiate is timed. Each copy is destroyed at once so that copies do not pile up, and
    // the end-of-frame step is called by hand because no frame driver runs here.
    state.PauseTiming();
    engine::DestroyImmediate(copy);
    engine::ObjectLifetime::EndOfFrame();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InstantiateTemplate200)->Unit(benchmark::kMicrosecond);

// A bundle file of one asset whose payload is `size` bytes, made once per size.
std::string SingleAssetBundle(std::size_t size) {
  const std::string path = (Folder() / ("single_" + std::to_string(size) + ".ab")).string();
  // The library may call a benchmark function several times while it settles the iteration count,
  // and both file benchmarks use the same sizes, so an existing file is reused.
  if (!fs::exists(path)) {
    engine::BundleContents contents;
    engine::AssetRecord record{"Assets/blob.bytes", "blob", "TextAsset", engine::Bytes(size)};
    // 131 is odd, so the low byte takes all 256 values before it repeats: 0, 131, 6, 137 and so
    // on.
    for (std::size_t i = 0; i < size; ++i) record.payload[i] = static_cast<std::uint8_t>(i * 131u);
    contents.assets.push_back(std::move(record));
    const engine::Bytes image = engine::EncodeBundle(contents, engine::AssetBundle::DecryptKey());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
  }
  return path;
}

void BM_OpenBundleFile(benchmark::State& state) {
  const std::string path = SingleAssetBundle(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // The bundle is released at the end of each iteration, so its destruction is part of the
    // measured time.
    std::shared_ptr<engine::AssetBundle> bundle = engine::AssetBundle::LoadFromFile(path);
    if (!bundle) {
      state.SkipWithError("bundle did not open");
      break;
    }
    benchmark::DoNotOptimize(bundle.get());
  }
  // Counts payload bytes only, without the header or the rest of the body, in the same way as the
  // version by hand.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenBundleFile)->Arg(64 * 1024)->Arg(1);

// By hand: the file read whole with open/fstat/read, the sealed body decrypted into a buffer of
// its own and its tag checked.
void BM_ReadAndDecryptByHand(benchmark::State& state) {
  const std::string path = SingleAssetBundle(static_cast<std::size_t>(state.range(0)));
  const std::string key = engine::AssetBundle::DecryptKey();
  using F = engine::BundleFileFormat;
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      state.SkipWithError("cannot open");
      break;
    }
    std::vector<unsigned char> file(static_cast<std::size_t>(st.st_size));
    // One read must return the whole file; a short read counts as failure. The result is kept so
    // that the descriptor is closed either way.
    const bool read = ::read(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size());
    ::close(fd);
    // GCM ciphertext is as long as its plaintext, so everything after the header is also the
    // output size.
    const std::size_t sealed = file.size() - F::kHeaderSize;
    // Plain new[] leaves the bytes uninitialised, which avoids the cost of zeroing a buffer that
    // is about to be overwritten.
    std::unique_ptr<unsigned char[]> body(new unsigned char[sealed + 1]);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    int total = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce set. The update with a null output feeds the first 8 bytes and the nonce as
    // authenticated data, which must come before the ciphertext. The && chain stops at the first
    // failing step.
    bool ok = read && EVP_DecryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, F::kNonceSize, nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                 file.data() + 8) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &len, file.data(), 8 + F::kNonceSize) == 1 &&
              EVP_DecryptUpdate(ctx, body.get(), &len, file.data() + F::kHeaderSize, static_cast<int>(sealed)) == 1;
    total = len;
    // The expected tag, stored after the nonce, must be set before the final call, which succeeds
    // only when it matches the data.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, F::kTagSize, file.data() + 8 + F::kNonceSize) == 1 &&
         EVP_DecryptFinal_ex(ctx, body.get() + total, &len) == 1;
    // Freed before ok is tested, so the failure path releases the context too.
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
      state.SkipWithError("decrypt failed");
      break;
    }
    benchmark::DoNotOptimize(body.get());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadAndDecryptByHand)->Arg(64 * 1024)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  engine::modules::Initialise();
  // These names must match the registered ones exactly; Arg(64 * 1024) appears as /65536. The load
  // and instantiate benchmarks have no partner and get no ratio.
  bench::RunWithRatios(argc, argv,
                       {{"BM_OpenBundleFile/65536", "BM_ReadAndDecryptByHand/65536"},
                        {"BM_OpenBundleFile/1", "BM_ReadAndDecryptByHand/1"}});
  // The manager is disposed before the scenes are unloaded, and the files go last. There is no
  // instance when a filter ran only the file benchmarks.
  if (ABResources::HasInstance()) ABResources::GetInstance()->Dispose();
  engine::SceneManager::UnloadEverything();
  fs::remove_all(Folder());
  return 0;
}
