#pragma once
// The package downloader of the start-up update: selects the resource packages of the update
// information newer than the local version, downloads them one after another (up to six
// attempts each), checks each one's size (and its SHA-256 when the server gives one), unpacks
// the zip packages with the build's password, and writes the local version record
// "HotVersion.json" in the hot-update folder (PathHelper::AppHotfixResPath).
//
// Nothing reaches the hot-update folder before a run is whole: packages are written and
// unpacked into the staging folder ".staging" inside it and moved into place once every
// package of the run succeeded (a marker file lets the next start finish a move that a kill cut
// short). A package goes to disk as it arrives; its unpack is spread over frames (the per-frame
// hook GameLoop.onUpdate drives it) in slices of bytes and time, the archive open throughout, so
// one large package never stalls a frame for its whole length. Nothing large is deleted on the
// main thread: what goes (used packages, replaced files, a failed run's staging) is renamed into
// the trash (TrashBin) and deleted on its worker.
//
// Main thread only; the awaitables complete inside GameLoop.onUpdate.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/core/task.h"
#include "host/VersionRecords.h"
#include "hotupdate/WebRequestAsync.h"

class BundleDownloader {
public:
  static constexpr int kMaxAttempts = 6;
  static constexpr int kTimeoutSeconds = 100;
  static constexpr const char* kKeyPrefix = "packages#";
  static constexpr const char* kVersionFile = "HotVersion.json";
  static constexpr const char* kKeptFolder = "output";
  static constexpr const char* kStagingFolder = ".staging";
  static constexpr const char* kCommitMarker = ".commit";

  // Where the update information comes from (the holder of the server records by default).
  using UpdateInfoSource = std::function<std::optional<HostUpdateDict>()>;

  // The packaged version from GlobalConfigComponent; the update information from its holder.
  BundleDownloader();
  // Tests and tools: the packaged version and the update information given.
  BundleDownloader(ResVer packaged, UpdateInfoSource updateInfo);
  ~BundleDownloader();
  BundleDownloader(const BundleDownloader&) = delete;
  BundleDownloader& operator=(const BundleDownloader&) = delete;

  // Reset for a new run; a run in flight ends with false.
  void Dispose();

  // The code of "HotVersion.json" when it exists and reads, else the packaged code.
  int GetLocalVersionCode();
  // The code of "HotVersion.json"; 0 when it is absent or unreadable.
  int GetLastHotVersionCode();
  // Removes the downloaded content of a version the installed build has caught up with.
  void CleanOldVersionRes();
  // CleanOldVersionRes, then the local code read again (what the update decision compares).
  int PrepareLocalVersionCode();

  // The optional member zip_sha256 of the packages of the update information, read from the
  // reply's text into packageDigests (by zip_name). False, with an error line, when the text is
  // not such a reply or a digest is not text; packageDigests is then left empty.
  bool ReadPackageDigests(const std::string& updateInfoText);

  engine::Task<bool> StartAsync(int localVersionCode);
  engine::Task<bool> DownloadAsync();
  int Progress();
  void SaveDownloadData();

  // The file name of a key: the text after its first "#", up to a second "#".
  static std::string FileNameOfKey(const std::string& key);
  // Whether a package is unpacked: its name holds ".zip" and is not exactly "cfg.zip" or "Luas.zip".
  static bool IsUnpacked(const std::string& fileName);
  // The path below `folder` (ending in "/") for a package name, or nothing with the reason: an
  // empty name, an absolute one, a drive letter, "..", ".", backslashes, NUL or empty segments, a
  // name under the staging folder or the trash, and a target that leaves the folder through a
  // link on disk are refused.
  static std::optional<std::string> PackagePath(const std::string& folder, const std::string& fileName,
                                                std::string* why = nullptr);
  // PackagePath's refusal of the name itself, without looking at the disk; null when it passes.
  static const char* NameFault(const std::string& fileName);
  // A staging folder left by an earlier run: moved into place when its marker says it was whole,
  // else removed. Called by the constructor.
  static void RecoverStaging(const std::string& hotFolder);

  // What one frame may unpack (bytes; tests make it small), and the time one frame may spend
  // unpacking or moving staged files into place (microseconds; at least one read of an entry or
  // one step of moves goes).
  static inline std::size_t bytesPerFrame = 8u << 20;
  static inline int frameMicros = 8000;

  std::int64_t TotalSize = 0;
  std::int64_t AlreadyDownloadBytes = 0;
  std::deque<std::string> bundles;
  std::string downloadingBundle;
  std::set<std::string> downloadedBundles;
  std::map<std::string, int> downloadTaskDict;
  std::unique_ptr<WebRequestAsync> webRequest;
  ResVer localResVer;
  LocalLastHotVersionInfo saveLocalVerInfo;
  bool isStart = false;
  // zip_name -> SHA-256 (hexadecimal) of the package; a package without one is checked on its
  // size alone. Kept across runs (it belongs to the update information).
  std::map<std::string, std::string> packageDigests;

private:
  struct Run;

  std::optional<HostUpdateDict> UpdateInfo() const;
  std::string HotFolder() const;
  // One attempt's package (downloaded into ".download.part") into the staging folder; false (with
  // a reason) when it cannot be used.
  engine::Task<bool> Stage(std::shared_ptr<Run> run, std::string key, std::string* why);
  engine::Task<bool> UnpackSpread(std::shared_ptr<Run> run, std::string archive, std::string folder);
  engine::Task<bool> Commit(std::shared_ptr<Run> run, std::string* why);
  engine::Task<> NextFrame();
  void OnFrame();

  UpdateInfoSource updateInfo_;
  std::map<std::string, std::string> digests_;  // key -> expected SHA-256
  std::shared_ptr<Run> run_;
  engine::TaskCompletionSource<> frame_;
  bool frameAttached_ = false;
};
