#pragma once
// The start-up update screen: the behaviour of the first scene's UI panel. It asks the login
// server for the server dictionary, starts the analytics, fetches the update information, and
// then opens the host application's update dialog (final), or has BundleDownloader bring the
// resources up to date while it shows speed and progress, or goes straight on; it ends with the
// routine "LoadInitScene", which loads the scene "Init" behind the progress bar. Every failure
// shows its text and a retry button with exactly one handler.
//
// The panel (a UIPanel on the same object) must have the children "title" (text), "download_btn"
// (button), "progress_bar" (progress) and, for HotUpdateTip, "tip" (text). A package the panel
// names that is not added yet is read from "<packaged>/UI/<package>_fui.json".
//
// Until "Init" takes over, the screen fires GameLoop.onUpdate itself each frame.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/core/behaviour.h"
#include "engine/core/routine.h"
#include "engine/core/scene.h"
#include "engine/core/task.h"
#include "engine/ui/toolkit.h"
#include "host/VersionRecords.h"
#include "hotupdate/BundleDownloader.h"

class Downloader : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "Downloader"; }
  ~Downloader() override;

  // Size(n): "1.5KB", "1023B", "1.43MB" (2 decimals, ties to even, no trailing zeros).
  static std::string Size(std::int64_t bytes);
  // The reply test of the update flow: an empty reply, or one holding both "html" and "500".
  static bool IsErrorReply(const std::string& reply);
  // "http://" in front of an address without a scheme ("host:port").
  static std::string HttpAddress(const std::string& address);
  // (done - last + speed) / 2, cut toward zero.
  static std::int64_t NextSpeed(std::int64_t done, std::int64_t last, std::int64_t speed) {
    return (done - last + speed) / 2;
  }

  std::shared_ptr<engine::ui::GComponent> ui;
  engine::ui::GTextField* gText = nullptr;
  engine::ui::GButton* gButton = nullptr;
  engine::ui::GProgressBar* gProgress = nullptr;
  std::unique_ptr<BundleDownloader> bundleDownloader;
  bool isDone = false;
  float nextTime = 0;
  std::int64_t lastAlreadyDownloadBytes = 0;
  std::int64_t nowAlreadyDownloadBytes = 0;
  int localVersionCode = 0;
  std::shared_ptr<engine::AsyncOperation> op;

protected:
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

private:
  engine::Task<> ServerQuery();
  engine::Task<> UpdateCheck();
  engine::Task<bool> FetchUpdateInfo();
  engine::Task<> RetryFetch();
  void DecideVersion();
  engine::Task<> Download();
  void LoadGame();
  engine::Routine LoadInitScene();
  void SetStatus(const std::string& text);
  void ShowRetry(const std::string& status, std::function<void()> handler);
  void HideButton();

  GlobalProto proto_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool loading_ = false;
};

// The rotating tip of the update screen (the panel child "tip").
class HotUpdateTip : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "HotUpdateTip"; }
  float tipChangeTime = 2;
  float tipTime = 0;
  std::map<int, std::string> valueDict;
  std::vector<TextDateItem> TextDate;

  void SetTip();
  void InitValueDict() {}

protected:
  void Start() override;
  void Update() override;
};
