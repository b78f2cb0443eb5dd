/*
 * Fetches the packages that a hot update lists, checks them, and stages their files in a side
 * folder before the live files change. StartAsync builds the queue and awaits DownloadAsync, which
 * passes each package through Stage and runs Commit once when the queue is empty. Unpacking and
 * moving are cut into slices, with NextFrame and OnFrame carrying them over to the next frame.
 * Each coroutine keeps the Run it began with and stops after a wait when Dispose or the destructor
 * has ended it. The constructors first finish or discard what a killed process left staged.
 */
#include "hotupdate/BundleDownloader.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/io/file.h"
#include "host/GameLoop.h"
#include "host/GlobalConfigComponent.h"
#include "host/JsonHelper.h"
#include "host/PathHelper.h"
#include "platform/AppMidManager.h"
#include "platform/GrowingManager.h"
#include "hotupdate/TrashBin.h"
#include "resources/ZipUtility.h"

namespace fs = std::filesystem;

// Liveness token shared between the downloader and its coroutines. A coroutine holds its own
// shared_ptr, so it can still read `alive` after a wait during which the downloader was destroyed
// or began another run.
struct BundleDownloader::Run {
  bool alive = true;
};

namespace {

// What ReadPackageDigests takes from the update information's text.
struct PackageDigest {
  // Matched against the zip_name of the update entries in StartAsync. An empty zip_sha256 means
  // that no digest was given for the package.
  std::string zip_name;
  std::string zip_sha256;
  JSON_FIELDS(PackageDigest, zip_name, zip_sha256)
};

struct PackageDigestList {
  std::vector<PackageDigest> res_info;
  JSON_FIELDS(PackageDigestList, res_info)
};

}  // namespace

namespace {

// Lies directly in the hot folder and outside the staging folder, so the listing in Commit does
// not meet it.
constexpr const char* kArchivePart = ".download.part";  // the package being downloaded or unpacked
constexpr std::size_t kMovesPerStep = 16;  // moves between two looks at the frame's time

// The unsigned char parameter matters: std::tolower is undefined for negative values, which a
// plain char above 127 can have.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The default number form of a single-precision value: up to 7 significant digits.
std::string FloatText(float value) {
  // 1.5 gives "1.5" and 12345678 gives "1.234568E+07"; the exponent mark is turned into a capital
  // below.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(value));
  std::string s = buf;
  if (auto e = s.find('e'); e != std::string::npos) s[e] = 'E';
  return s;
}

// SHA-256 of a body fed as it arrives.
class Sha256 {
public:
  // ok_ latches the first failure: once it is false, Add skips the library call and Hex returns an
  // empty string, so a null context is not used.
  Sha256() : ctx_(EVP_MD_CTX_new()) { ok_ = ctx_ != nullptr && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) == 1; }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  // A copy would share the raw context and free it twice.
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Add(std::string_view bytes) { ok_ = ok_ && EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) == 1; }
  // Lower-case hexadecimal; empty when the library failed.
  std::string Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_, digest, &length) != 1) return {};
    // A finished context cannot be finished again, so a second call returns an empty string.
    ok_ = false;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
      // High half first: the byte 0xAF becomes "af". The lower case matches the digests, which
      // StartAsync lowers before they are compared.
      out += kHex[digest[i] >> 4];
      out += kHex[digest[i] & 15];
    }
    return out;
  }

private:
  EVP_MD_CTX* ctx_;
  bool ok_ = false;
};

// Tells whether two paths lead to the same folder, with links resolved. weakly_canonical also
// accepts folders that do not exist yet, and the second comparison makes "/a/b" equal to "/a/b/".
// A path that cannot be resolved counts as different.
bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code ec1, ec2;
  const fs::path x = fs::weakly_canonical(a, ec1);
  const fs::path y = fs::weakly_canonical(b, ec2);
  if (ec1 || ec2) return false;
  return x.lexically_normal() == y.lexically_normal() ||
         (x / "").lexically_normal() == (y / "").lexically_normal();
}

// The regular files below the staging folder (paths relative to it, marker left out); links
// and other special files are never moved.
// Whether a staged entry is a file to move (links and other special files never are, nor the
// marker), with its path relative to the staging folder.
bool StagedFile(const fs::directory_entry& entry, const std::string& staging, std::string* rel) {
  std::error_code ec;
  // is_regular_file follows links, so a link to a file passes it; the separate is_symlink test is
  // what keeps links out.
  if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) return false;
  *rel = entry.path().lexically_relative(staging).generic_string();
  return *rel != BundleDownloader::kCommitMarker;
}

// Lists everything in one go for RecoverStaging, while Commit does its own listing spread over
// frames. The iterator does not enter linked folders by default, so the walk stays inside the
// staging folder.
std::vector<std::string> StagedFiles(const std::string& staging) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
    std::string rel;
    if (StagedFile(*it, staging, &rel)) files.push_back(std::move(rel));
  }
  // Directory order is unspecified; sorting gives the moves a fixed order.
  std::sort(files.begin(), files.end());
  return files;
}

// Whether the frame's time for writing, unpacking or moving is used up.
bool FrameTimeSpent(std::chrono::steady_clock::time_point start) {
  // The steady clock is not affected by changes of the system time.
  return std::chrono::steady_clock::now() - start >= std::chrono::microseconds(BundleDownloader::frameMicros);
}

// Moves the file `from` to `to`. An older file at `to` is first set aside into the hot folder's
// trash and deleted on the trash's worker once the new one is in place, or put back when the new
// one cannot go; false with the reason.
bool MoveReplacing(const std::string& hot, const std::string& from, const std::string& to, std::string* why) {
  std::error_code ec;
  // An error here is not examined by itself: without the parent folder the rename below fails and
  // supplies the reason.
  fs::create_directories(fs::path(to).parent_path(), ec);
  // symlink_status looks at a link itself, so an existing link is set aside as a link and its
  // target is left alone.
  const fs::file_status old = fs::symlink_status(to, ec);
  if (fs::is_directory(old)) {
    *why = "cannot replace the folder " + to + " by a file";
    return false;
  }
  std::optional<std::string> aside;
  if (fs::exists(old)) {
    std::string reason;
    aside = TrashBin::SetAside(hot, to, &reason);
    if (!aside) engine::Debug::LogWarning("BundleDownloader: " + reason + "; replaced in place");
  }
  fs::rename(from, to, ec);
  if (ec) {
    *why = ec.message();
    // Until the rename has succeeded, the file set aside is the only copy of the older version, so
    // it goes back under its own name.
    if (aside) {
      std::error_code back;
      fs::rename(*aside, to, back);
      if (back) *why += "; the older file could not be put back and stays at " + *aside;
    }
    return false;
  }
  if (aside) TrashBin::Delete(*aside);
  return true;
}

// Moves staged files [from, to) into place; false with a reason on the first that cannot go.
bool MoveStaged(const std::string& hot, const std::string& staging, const std::vector<std::string>& files,
                std::size_t from, std::size_t to, std::string* why) {
  // The second bound cuts the last batch short: with 20 files, the batch from 16 to 32 ends at 20.
  // Files moved before a failure stay moved.
  for (std::size_t i = from; i < to && i < files.size(); ++i) {
    std::string reason;
    // Resolved right before the move because the answer depends on the links on disk, which a
    // check of the name alone cannot see.
    std::optional<std::string> target = BundleDownloader::PackagePath(hot, files[i], &reason);
    if (!target) {
      *why = "staged file " + files[i] + " refused: " + reason;
      return false;
    }
    if (!MoveReplacing(hot, staging + files[i], *target, &reason)) {
      *why = "cannot move " + files[i] + " into place: " + reason;
      return false;
    }
  }
  return true;
}

// Takes a file or folder of the hot folder out of the way at once, its deletion left to the
// trash's worker; removed in place (with a warning) only when it cannot be set aside.
void Drop(const std::string& hot, const std::string& path) {
  std::string why;
  if (TrashBin::Discard(hot, path, &why)) return;
  engine::Debug::LogWarning("BundleDownloader: " + why + "; removed in place");
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace

// The default source asks GlobalConfigComponent at each call, so update information set after
// construction is still found. An exception there is logged and counts as no information.
BundleDownloader::BundleDownloader()
    : updateInfo_([]() -> std::optional<HostUpdateDict> {
        try {
          return GlobalConfigComponent::Instance()->GetHostUpdateInfo();
        } catch (const std::exception& e) {
          engine::Debug::LogError(std::string("BundleDownloader: no update information: ") + e.what());
          return std::nullopt;
        }
      }),
      run_(std::make_shared<Run>()) {
  // When the packaged version cannot be read, localResVer keeps its default value and construction
  // goes on.
  try {
    localResVer = GlobalConfigComponent::Instance()->LocalVerInfo().resVer;
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string("BundleDownloader: no packaged version: ") + e.what());
  }
  // Recovery moves and deletes files, so it is skipped when the hot folder is the packaged folder
  // itself. CleanOldVersionRes and DownloadAsync refuse that case too.
  if (!SameFolder(HotFolder(), PathHelper::AppResPath())) RecoverStaging(HotFolder());
}

// Takes the packaged version and the source of update information from the caller instead of
// GlobalConfigComponent. Recovery runs here as well.
BundleDownloader::BundleDownloader(ResVer packaged, UpdateInfoSource updateInfo)
    : localResVer(std::move(packaged)), updateInfo_(std::move(updateInfo)), run_(std::make_shared<Run>()) {
  if (!SameFolder(HotFolder(), PathHelper::AppResPath())) RecoverStaging(HotFolder());
}

// The flag falls before the request is dropped and the frame wait is completed, so a coroutine
// resumed by either finds its run over and returns without touching the members.
BundleDownloader::~BundleDownloader() {
  run_->alive = false;
  webRequest.reset();
  OnFrame();
  // OnFrame has already detached the hook; this covers a wait that was started while it ran.
  if (frameAttached_) GameLoop::onUpdate.Detach(this, &BundleDownloader::OnFrame);
}

// Ends the run in flight and clears its queue, sizes and pending version record. packageDigests
// and localResVer are kept, so digests read before StartAsync survive the Dispose call it begins
// with.
void BundleDownloader::Dispose() {
  // The run in flight learns first that it is over, then its waits end.
  run_->alive = false;
  // A new token rather than a reset of the old one: coroutines of the ended run must go on seeing
  // false.
  run_ = std::make_shared<Run>();
  TotalSize = 0;
  AlreadyDownloadBytes = 0;
  bundles.clear();
  downloadedBundles.clear();
  downloadingBundle.clear();
  webRequest.reset();
  // Completes a pending NextFrame wait, so that a coroutine suspended there can resume and leave.
  OnFrame();
  isStart = false;
  downloadTaskDict.clear();
  digests_.clear();
  saveLocalVerInfo = LocalLastHotVersionInfo{};
}

std::optional<HostUpdateDict> BundleDownloader::UpdateInfo() const {
  return updateInfo_ ? updateInfo_() : std::nullopt;
}

std::string BundleDownloader::HotFolder() const {
  std::string hot = PathHelper::AppHotfixResPath();
  // The added slash lets callers append names directly. An empty path stays empty, since "/" would
  // mean the root folder.
  if (!hot.empty() && hot.back() != '/') hot += '/';
  return hot;
}

namespace {

// The record of "HotVersion.json"; nothing when it is absent, and nothing with an error line
// when it cannot be read (a record cut short by a kill counts as absent).
std::optional<LocalLastHotVersionInfo> ReadVersionRecord(const std::string& path) {
  if (!engine::File::Exists(path)) return std::nullopt;
  std::string error;
  std::optional<std::string> text = engine::File::ReadAllText(path, &error);
  if (!text) {
    engine::Debug::LogError("HotVersion.json unreadable, counted as absent: " + error);
    return std::nullopt;
  }
  try {
    LocalLastHotVersionInfo record = JsonHelper::FromJson<LocalLastHotVersionInfo>(*text);
    // Codes in use are positive, and GetLastHotVersionCode returns 0 for "no record", so a record
    // with 0 or less cannot be told from none.
    if (record.code <= 0) {
      engine::Debug::LogError("HotVersion.json unreadable, counted as absent: code " + std::to_string(record.code));
      return std::nullopt;
    }
    return record;
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string("HotVersion.json unreadable, counted as absent: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace

// The hot-update record takes precedence over the packaged version: with 125 recorded and 120
// packaged it returns 125, without a record 120.
int BundleDownloader::GetLocalVersionCode() {
  if (std::optional<LocalLastHotVersionInfo> record = ReadVersionRecord(HotFolder() + kVersionFile)) {
    engine::Debug::Log("localhotVersion_path:code=" + std::to_string(record->code));
    return record->code;
  }
  engine::Debug::Log("LocalVerInfo:code=" + std::to_string(localResVer.code));
  return localResVer.code;
}

// Returns 0 when there is no usable record instead of falling back to the packaged version, so
// CleanOldVersionRes can tell that there is nothing to clean.
int BundleDownloader::GetLastHotVersionCode() {
  std::optional<LocalLastHotVersionInfo> record = ReadVersionRecord(HotFolder() + kVersionFile);
  if (!record) return 0;
  engine::Debug::Log("localhotVersion_path:code=" + std::to_string(record->code));
  return record->code;
}

// Clears the hot folder once the packaged version has caught up with the recorded one. A record of
// 120 is cleaned under package 120 or 125; a record of 130 under package 125 is still newer and
// everything stays.
void BundleDownloader::CleanOldVersionRes() {
  engine::Debug::Log("============CleanOldVersionRes");
  const int last = GetLastHotVersionCode();
  if (last <= 0 || localResVer.code < last) return;
  const std::string hot = HotFolder();
  if (SameFolder(hot, PathHelper::AppResPath())) {
    engine::Debug::LogError("CleanOldVersionRes: the hot-update folder is the packaged folder; nothing is deleted");
    return;
  }
  // Set aside into the trash (a rename each), deleted on its worker: the old version may weigh
  // hundreds of megabytes. The record goes last, so a kill midway cleans again at the next start.
  std::string error;
  for (const std::string& name : engine::Directory::GetDirectories(hot).value_or(std::vector<std::string>{})) {
    // The kept folder is matched in any letter case. The trash folder is skipped because the other
    // entries are being moved into it.
    if (Lower(name) == kKeptFolder || name == TrashBin::kFolder) continue;
    if (!TrashBin::Discard(hot, hot + name, &error)) engine::Debug::LogError("CleanOldVersionRes: " + error);
  }
  for (const std::string& name : engine::Directory::GetFiles(hot).value_or(std::vector<std::string>{})) {
    // Left for the last step below, after everything it describes.
    if (name == kVersionFile) continue;
    if (!TrashBin::Discard(hot, hot + name, &error)) engine::Debug::LogError("CleanOldVersionRes: " + error);
  }
  if (!engine::File::Delete(hot + kVersionFile, &error)) engine::Debug::LogError("CleanOldVersionRes: " + error);
}

// Cleaning has to come first. With 120 recorded and 125 packaged, the cleanup removes the record
// and 125 is returned; read the other way round, 120 would come back and StartAsync would queue
// versions the package already holds.
int BundleDownloader::PrepareLocalVersionCode() {
  CleanOldVersionRes();
  return GetLocalVersionCode();
}

// Fills packageDigests from the raw update text; a later entry with the same zip_name overwrites
// an earlier one. Call it before StartAsync, which copies the digests into its own table. Text
// that cannot be parsed leaves the table empty.
bool BundleDownloader::ReadPackageDigests(const std::string& updateInfoText) {
  packageDigests.clear();
  try {
    const PackageDigestList list = JsonHelper::FromJson<PackageDigestList>(updateInfoText);
    for (const PackageDigest& p : list.res_info)
      if (!p.zip_sha256.empty()) packageDigests[p.zip_name] = p.zip_sha256;
    return true;
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string("BundleDownloader: the package digests cannot be read: ") + e.what());
    packageDigests.clear();
    return false;
  }
}

// Returns true both when nothing is newer and when all packages are in place; false means a
// failure or a run ended by Dispose. A second call ends the first, because it starts with Dispose.
engine::Task<bool> BundleDownloader::StartAsync(int localVersionCode) {
  engine::Debug::Log("StartAsync:localVersionCode=" + std::to_string(localVersionCode));
  Dispose();
  // Taken after Dispose, which has just replaced the token; taken earlier, it would be the one
  // already ended.
  std::shared_ptr<Run> run = run_;
  const std::optional<HostUpdateDict> info = UpdateInfo();
  if (info) {
    for (const HostInfoNew& entry : info->res_info) {
      // With local version 120, entries 119 and 120 are skipped while 121 and 122 are queued in
      // list order.
      if (entry.code <= localVersionCode) continue;
      const std::string key = kKeyPrefix + entry.zip_name;
      bundles.push_back(key);
      downloadTaskDict[key] = entry.zip_size;
      auto digest = packageDigests.find(entry.zip_name);
      // An empty string stands for "no digest"; DownloadAsync then creates no hash for the
      // package.
      digests_[key] = digest == packageDigests.end() ? std::string() : Lower(digest->second);
      TotalSize += entry.zip_size;
      // Overwritten by each queued entry, so the last one in the list decides what
      // SaveDownloadData records. The list therefore has to run from older to newer.
      saveLocalVerInfo.name = entry.name;
      saveLocalVerInfo.code = entry.code;
    }
  }
  const std::string target = info ? info->lastest_version : std::string();
  GrowingManager::SetLatestVersion(target);
  if (bundles.empty()) {
    GrowingManager::GetInstance()->HotUpdate("104", target, "false");
    engine::Debug::Log("===============不需要更新！");
    co_return true;
  }
  engine::Debug::Log("saveLocalVerInfo.name=" + saveLocalVerInfo.name);
  engine::Debug::Log("saveLocalVerInfo.code=" + std::to_string(saveLocalVerInfo.code));
  AppMidManager::Instance()->SetNeedUpdateRes(true);
  GrowingManager::GetInstance()->HotUpdate("104", target, "true");
  isStart = false;
  // zip_size counts bytes, so the reported figure is in units of 1024 bytes: 1536 is sent as
  // "1.5".
  GrowingManager::GetInstance()->HotUpdate("105", target, FloatText(static_cast<float>(TotalSize) / 1024.0f));
  const bool ok = co_await DownloadAsync();
  // The run may have been ended during the wait; an ended run reports neither success nor failure.
  if (!run->alive) co_return false;
  if (ok) {
    GrowingManager::GetInstance()->HotUpdate("106", target, "");
    engine::Debug::Log("=================更新完成");
    co_return true;
  }
  engine::Debug::Log("*************更新失败");
  co_return false;
}

// Downloads and stages the queued packages one after another, then commits them together. A
// package that keeps failing ends the run before Commit, which leaves the live files as they were.
engine::Task<bool> BundleDownloader::DownloadAsync() {
  std::shared_ptr<Run> run = run_;
  const std::string hot = HotFolder();
  if (SameFolder(hot, PathHelper::AppResPath())) {
    engine::Debug::LogError("download bundle error: the hot-update folder is the packaged folder");
    co_return false;
  }
  // Files staged by an abandoned run would otherwise be committed along with those of this one.
  Drop(hot, hot + kStagingFolder);
  Drop(hot, hot + kArchivePart);
  while (!bundles.empty()) {
    const std::string key = bundles.front();
    bundles.pop_front();
    downloadingBundle = key;
    int failed = 0;
    bool done = false;
    while (!done) {
      // Failures are counted per package, from 0 again for the next one. On giving up,
      // downloadingBundle still names the package that failed.
      if (failed >= kMaxAttempts) co_return false;
      std::string problem;
      try {
        const std::string fileName = FileNameOfKey(key);
        const int expected = downloadTaskDict[key];
        // Read again for each attempt, so a changed address is used by the next try.
        const std::optional<HostUpdateDict> info = UpdateInfo();
        const std::string base = info ? info->update_client_res_url : std::string();
        std::string reason;
        webRequest = std::make_unique<WebRequestAsync>();
        if (base.empty()) {
          problem = "no package address: update_client_res_url is empty";
        } else if (!PackagePath(hot, fileName, &reason)) {
          problem = "package name refused: " + reason;
        } else if (expected < 0) {
          problem = "package size refused: " + std::to_string(expected);
        } else {
          // The body goes to disk as it arrives (hashed on the way when a digest is given).
          std::error_code ec;
          fs::create_directories(hot, ec);
          const std::string& digest = digests_[key];
          std::shared_ptr<Sha256> hash = digest.empty() ? nullptr : std::make_shared<Sha256>();
          // The cast cannot wrap, since a negative size was refused above. The limit stops a body
          // that runs past its announced size.
          webRequest->SetMaxBytes(static_cast<std::uint64_t>(expected));
          webRequest->SetFile(hot + kArchivePart);
          // The observer holds its own reference to the hash, which therefore lives as long as the
          // request may call it.
          if (hash) webRequest->SetBodyObserver([hash](std::string_view chunk) { hash->Add(chunk); });
          problem = co_await webRequest->DownloadAsync(base + "/" + fileName, kTimeoutSeconds);
          // The downloader itself may be gone after the wait, so the local token is read before
          // any member is used.
          if (!run->alive) co_return false;
          if (problem.empty()) {
            const std::int64_t received = webRequest->ByteDownloaded();
            // A short body is refused here before hashing or unpacking: 900 bytes received for a
            // zip_size of 1000 count as a failed attempt.
            if (received != expected) {
              problem = "received " + std::to_string(received) + " bytes, zip_size is " + std::to_string(expected);
            } else if (hash && hash->Hex() != digest) {
              problem = "zip_sha256 differs from the received package";
            } else {
              const bool staged = co_await Stage(run, key, &problem);
              if (!run->alive) co_return false;
              if (staged) problem.clear();
              else if (problem.empty()) problem = "cannot stage the package";
            }
          }
          // Also reached when Stage has already renamed the archive away.
          Drop(hot, hot + kArchivePart);
        }
      } catch (const std::exception& e) {
        engine::Debug::LogError("download bundle error: " + key + "\n" + e.what());
        // An exception uses up an attempt just like a reported problem.
        ++failed;
        webRequest.reset();
        continue;
      }
      if (!problem.empty()) {
        engine::Debug::LogError("download bundle error:" + key + "=====" + problem);
        ++failed;
        webRequest.reset();
        continue;
      }
      // The request goes before the key is added to the finished ones; otherwise Progress would
      // count the package's bytes twice.
      webRequest.reset();
      downloadedBundles.insert(key);
      downloadingBundle.clear();
      done = true;
    }
  }
  std::string why;
  // Reached only with all packages staged.
  const bool committed = co_await Commit(run, &why);
  if (!run->alive) co_return false;
  if (!committed) {
    engine::Debug::LogError("download bundle error: the packages cannot be moved into place\n" + why);
    co_return false;
  }
  co_return true;
}

// Puts one received package into the staging folder: an archive to unpack is extracted there,
// anything else is moved in under its own name. run and key are taken by value because a coroutine
// outlives the call expression; `why` points into the awaiting caller's frame.
engine::Task<bool> BundleDownloader::Stage(std::shared_ptr<Run> run, std::string key, std::string* why) {
  const std::string hot = HotFolder();
  const std::string staging = hot + kStagingFolder + "/";
  const std::string fileName = FileNameOfKey(key);
  const std::string part = hot + kArchivePart;
  if (!IsUnpacked(fileName)) {
    std::optional<std::string> path = PackagePath(staging, fileName, why);
    if (!path) co_return false;
    // An earlier package of the run may have staged the same name: it goes to the trash.
    std::string reason;
    if (!MoveReplacing(hot, part, *path, &reason)) {
      *why = "cannot write " + *path + ": " + reason;
      co_return false;
    }
    co_return true;
  }
  const bool unpacked = co_await UnpackSpread(run, part, staging);
  if (!run->alive) co_return false;
  if (!unpacked) *why = "cannot unpack " + fileName;
  co_return unpacked;
}

// Unpacks in slices limited by bytes and by time. The first slice runs at once in the current
// frame, and each later one follows a NextFrame wait.
engine::Task<bool> BundleDownloader::UnpackSpread(std::shared_ptr<Run> run, std::string archive, std::string folder) {
  // One unpacker for the whole archive: it stays open from frame to frame.
  ZipUtility::Unpacker unpacker(archive, folder, engine::Settings::CfgZipPassword());
  const std::string hot = HotFolder();
  // A file that an earlier package of the run staged under the same name goes to the trash when
  // this archive replaces it.
  unpacker.OnReplace([hot](const std::string& target) { TrashBin::Discard(hot, target); });
  const auto slice = [&] {
    // At least one byte per step, so a setting of 0 cannot leave the loop without progress.
    return unpacker.Step(std::max<std::size_t>(1, bytesPerFrame), std::chrono::microseconds(frameMicros));
  };
  for (ZipUtility::Unpacker::Status status = slice();; status = slice()) {
    // Any status other than More ends the work, and only Done counts as success.
    if (status != ZipUtility::Unpacker::Status::More) co_return status == ZipUtility::Unpacker::Status::Done;
    co_await NextFrame();
    if (!run->alive) co_return false;
  }
}

// Moves the staged files over the live ones in three steps: write the marker, list and check all
// names, move in batches. After a failed move the staging folder and its marker stay, and
// RecoverStaging takes them up at the next construction unless a new download drops them first.
engine::Task<bool> BundleDownloader::Commit(std::shared_ptr<Run> run, std::string* why) {
  const std::string hot = HotFolder();
  const std::string staging = hot + kStagingFolder + "/";
  // No staging folder means that there is nothing to move, which counts as success.
  if (!fs::exists(staging)) co_return true;
  std::string error;
  // The marker states that the staged set is complete. Written before the first move, it lets
  // RecoverStaging finish a commit that was cut off; without it the staged files would be
  // discarded.
  if (!engine::File::WriteAllText(staging + kCommitMarker, "", &error)) {
    *why = error;
    co_return false;
  }
  // Listing thousands of staged files takes tens of milliseconds: it keeps to the frame's time.
  // Every name is checked (as a name; the links on disk at its move) before the first move, so a
  // refused one moves nothing.
  std::vector<std::string> files;
  auto start = std::chrono::steady_clock::now();
  {
    std::error_code ec;
    std::size_t seen = 0;
    for (fs::recursive_directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
      // The clock is read at the 16th, 32nd and each further 16th entry, not for every file.
      if (++seen % kMovesPerStep == 0 && FrameTimeSpent(start)) {
        co_await NextFrame();
        if (!run->alive) co_return false;
        // A new frame has begun, so its time is counted afresh.
        start = std::chrono::steady_clock::now();
      }
      std::string rel;
      if (!StagedFile(*it, staging, &rel)) continue;
      if (const char* fault = NameFault(rel)) {
        *why = "staged file " + rel + " refused: " + fault;
        co_return false;
      }
      // Names are only collected here; moving files during the walk would change the folder under
      // the iterator.
      files.push_back(std::move(rel));
    }
    if (ec) {
      *why = "cannot list the staged files: " + ec.message();
      co_return false;
    }
  }
  std::sort(files.begin(), files.end());
  // 40 files go as 0 to 15, 16 to 31 and 32 to 39. The time is checked between batches, so a batch
  // once begun runs to its end.
  for (std::size_t at = 0; at < files.size(); at += kMovesPerStep) {
    if (at > 0 && FrameTimeSpent(start)) {
      co_await NextFrame();
      if (!run->alive) co_return false;
      start = std::chrono::steady_clock::now();
    }
    if (!MoveStaged(hot, staging, files, at, at + kMovesPerStep, why)) co_return false;
  }
  // What is left are the staging's folders (and its marker): one rename into the trash.
  Drop(hot, hot + kStagingFolder);
  co_return true;
}

// Settles what an earlier process left behind, in one go without waiting for frames. With the
// marker present, the moves are finished: files already moved have left the staging folder, so
// only the remaining ones are listed. Without it the staged set may be incomplete and is dropped.
void BundleDownloader::RecoverStaging(const std::string& hotFolder) {
  std::string hot = hotFolder;
  if (!hot.empty() && hot.back() != '/') hot += '/';
  const std::string staging = hot + kStagingFolder + "/";
  std::error_code ec;
  // What a killed run left, the package it was downloading among it, goes off this thread.
  TrashBin::EmptyLeftovers(hot);
  Drop(hot, hot + kArchivePart);
  if (!fs::exists(staging, ec)) return;
  if (fs::exists(staging + kCommitMarker, ec)) {
    const std::vector<std::string> files = StagedFiles(staging);
    std::string why;
    // As in the run: a refused name anywhere moves nothing.
    const bool named = std::all_of(files.begin(), files.end(), [&](const std::string& f) {
      const char* fault = NameFault(f);
      if (fault != nullptr) why = "staged file " + f + " refused: " + fault;
      return fault == nullptr;
    });
    if (named && MoveStaged(hot, staging, files, 0, files.size(), &why))
      engine::Debug::Log("BundleDownloader: finished moving " + std::to_string(files.size()) + " staged files into place");
    else
      engine::Debug::LogError("BundleDownloader: staged files left behind: " + why);
  }
  // Runs in each case, also after a refused name, so a set that cannot be moved is not tried again
  // at the next start.
  Drop(hot, hot + kStagingFolder);
}

// Percentage of the announced bytes, rounded down. With TotalSize 2000, a finished package of 500
// and 250 bytes of the current one, 750 * 100 / 2000 gives 37. It can show 100 while the last
// package is still being unpacked or moved.
int BundleDownloader::Progress() {
  // Nothing queued; this also avoids a division by zero.
  if (TotalSize == 0) return 0;
  // Summed anew at each call, so bytes of a failed attempt do not linger in the figure.
  AlreadyDownloadBytes = 0;
  for (const std::string& key : downloadedBundles) {
    auto it = downloadTaskDict.find(key);
    if (it != downloadTaskDict.end()) AlreadyDownloadBytes += it->second;
  }
  if (webRequest) AlreadyDownloadBytes += webRequest->ByteDownloaded();
  return static_cast<int>(static_cast<float>(AlreadyDownloadBytes) * 100.0f / static_cast<float>(TotalSize));
}

// Writes the version reached to the record that GetLocalVersionCode reads. The download run does
// not call it, and StartAsync fills the values before anything is downloaded, so call it only
// after a run that returned true; otherwise versions that never arrived would be skipped next
// time.
void BundleDownloader::SaveDownloadData() {
  // Nothing was queued, or Dispose has cleared the values.
  if (saveLocalVerInfo.name.empty() || saveLocalVerInfo.code <= 0) return;
  std::string text;
  try {
    text = JsonHelper::ToJson(saveLocalVerInfo);
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string("SaveDownloadData: ") + e.what());
    return;
  }
  engine::Debug::Log("SaveDownloadData: dataHotVersion=" + text);
  std::string error;
  if (!WriteLocalLastHotVersionInfo(HotFolder() + kVersionFile, saveLocalVerInfo, &error))
    engine::Debug::LogError("SaveDownloadData: " + error);
}

// Takes the part between the first and second '#': "a#res.zip" and "a#res.zip#b" both give
// "res.zip", and a key without '#' is returned whole.
std::string BundleDownloader::FileNameOfKey(const std::string& key) {
  const std::size_t first = key.find('#');
  if (first == std::string::npos) return key;
  const std::size_t second = key.find('#', first + 1);
  return key.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

// Decides between unpacking and keeping a package as a file. ".zip" may stand anywhere in the
// name, while the two exceptions must match the whole name, letter case included: "sub/cfg.zip" is
// unpacked.
bool BundleDownloader::IsUnpacked(const std::string& fileName) {
  return fileName.find(".zip") != std::string::npos && fileName != "cfg.zip" && fileName != "Luas.zip";
}

// Checks the text of a relative name without looking at the disk and returns the reason for
// refusal, or null when it is acceptable. Commit and RecoverStaging use it to check a whole list
// before the first move.
const char* BundleDownloader::NameFault(const std::string& fileName) {
  // Comes first because front() below needs a non-empty string.
  if (fileName.empty()) return "empty name";
  if (fileName.find('\0') != std::string::npos) return "NUL in the name";
  if (fileName.find('\\') != std::string::npos) return "backslash in the name";
  if (fileName.front() == '/') return "absolute name";
  if (fileName.size() >= 2 && std::isalpha(static_cast<unsigned char>(fileName[0])) != 0 && fileName[1] == ':')
    return "drive letter in the name";
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = fileName.find('/', start);
    const std::string_view segment =
        std::string_view(fileName).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Catches "a//b" as well as a trailing slash as in "a/".
    if (segment.empty()) return "empty segment in the name";
    if (segment == "..") return "\"..\" segment in the name";
    if (segment == ".") return "\".\" segment in the name";
    // The downloader's own folders: what lies there is never game data.
    if (start == 0 && (segment == kStagingFolder || segment == TrashBin::kFolder)) return "reserved name";
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return nullptr;
}

// Joins folder and name after two checks: the name by itself, then the place it leads to on disk.
// The path returned is the plain joined one, not the resolved one; `why` may be null.
std::optional<std::string> BundleDownloader::PackagePath(const std::string& folder, const std::string& fileName,
                                                         std::string* why) {
  auto refuse = [why](const char* reason) -> std::optional<std::string> {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  if (const char* fault = NameFault(fileName)) return refuse(fault);
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  const std::string target = base + fileName;
  // The target, with the links already on disk resolved, must still lie below the folder.
  std::error_code ec1, ec2;
  // The weak form is needed because the target often does not exist yet; the part that does exist
  // has its links resolved.
  const fs::path root = fs::weakly_canonical(fs::path(base), ec1);
  const fs::path resolved = fs::weakly_canonical(fs::path(target), ec2);
  if (ec1 || ec2) return refuse("the target cannot be resolved");
  // If "pic" in the folder /hot is a link to /other, "pic/a.png" resolves to /other/a.png.
  // Relative to /hot that is "../other/a.png", whose first part gets it refused.
  const fs::path rel = resolved.lexically_relative(root);
  if (rel.empty() || rel == "." || *rel.begin() == "..") return refuse("the target leaves the folder");
  return target;
}

// Returns a task that the next OnFrame completes. There is room for one wait at a time, since a
// second call replaces the source the first one waits on.
engine::Task<> BundleDownloader::NextFrame() {
  frame_ = engine::TaskCompletionSource<>();
  if (!frameAttached_) {
    GameLoop::onUpdate.Attach(this, &BundleDownloader::OnFrame);
    frameAttached_ = true;
  }
  return frame_.GetTask();
}

// Ends the current wait, called by the game loop or directly by Dispose and the destructor. The
// hook detaches itself each time, so it is attached only while a coroutine waits for a frame.
void BundleDownloader::OnFrame() {
  TrashBin::ReportFailures();
  // Detached before the waiter is resumed: a NextFrame call made during the resume must find the
  // flag cleared in order to attach again.
  if (frameAttached_) {
    GameLoop::onUpdate.Detach(this, &BundleDownloader::OnFrame);
    frameAttached_ = false;
  }
  engine::TaskCompletionSource<> frame = frame_;  // the waiter may start the next wait
  frame.TrySetResult();
}
