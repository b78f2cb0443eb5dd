/*
 * Drives the start-up screen from the server query to loading the "Init" scene, and shows a
 * rotating tip beside it. Start sets up the widgets and launches a chain of tasks: server
 * dictionary, update information, version decision, then a download or straight to LoadGame. A
 * step that fails shows a retry button whose handler starts that step again. Meanwhile the
 * per-frame Update fires GameLoop::onUpdate, which the download's awaitables need to complete, and
 * turns the byte counters into speed and progress text. The tasks share the widgets,
 * bundleDownloader and localVersionCode, and look at the alive flag after each wait before
 * touching them.
 */
#include "hotupdate/Downloader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/safe_name.h"
#include "engine/core/time.h"
#include "engine/io/file.h"
#include "engine/io/paths.h"
#include "host/Define.h"
#include "host/GameLoop.h"
#include "host/GlobalConfigComponent.h"
#include "host/JsonHelper.h"
#include "host/PathHelper.h"
#include "net/HttpClents.h"
#include "net/NetworkManager.h"
#include "platform/AppMidManager.h"
#include "platform/GrowingManager.h"

using engine::Debug;
namespace ui = engine::ui;

namespace {

constexpr const char* kFont = "FZCuYuan-M03S";
constexpr const char* kRetry = "重试";

std::shared_ptr<HttpClents> Client() {
  if (auto http = NetworkManager::GetHttp()) return http;
  return NetworkManager::GetInstance()->CreateHttp(std::nullopt, std::nullopt);
}

// Gives null without a log line when there is no panel, since PanelContent may already have
// reported that; a missing or wrongly typed child is logged by name. The pointer is borrowed from
// the panel, and callers must test it before use.
template <class T>
T* Child(const std::shared_ptr<ui::GComponent>& panel, const char* name) {
  if (!panel) return nullptr;
  auto* child = dynamic_cast<T*>(panel->GetChild(name).get());
  if (child == nullptr) Debug::LogError(std::string("Downloader: the panel has no child ") + name + " of the right kind");
  return child;
}

// The panel's content, its package read from the packaged folder when not added yet.
std::shared_ptr<ui::GComponent> PanelContent(engine::GameObject* object) {
  auto* panel = object != nullptr ? object->GetComponent<ui::UIPanel>() : nullptr;
  if (panel == nullptr) {
    Debug::LogError("Downloader: no UIPanel on the update screen's object");
    return nullptr;
  }
  // The package has to be registered before CreateUI below can build from it. A failed read is
  // logged and CreateUI still runs, so the result may be null, which the widget lookups accept.
  if (!panel->ui() && ui::UIPackage::GetByName(panel->packageName) == nullptr) {
    const std::string file = engine::JoinPath(engine::JoinPath(PathHelper::AppResPath(), "UI"), panel->packageName + "_fui.json");
    std::optional<std::string> text = engine::File::ReadAllText(file);
    std::string why;
    std::optional<ui::PackageDesc> desc;
    if (text) desc = ui::ParsePackageDescription(*text, file, &why);
    if (desc) ui::UIPackage::AddPackage(std::move(*desc), file);
    else Debug::LogError(text ? why : "Downloader: no panel package " + file);
  }
  panel->CreateUI();
  return panel->ui();
}

}  // namespace

// Suspended tasks hold their own copy of the shared flag, so they can still read it after this
// object is gone and return without touching its members.
Downloader::~Downloader() { *alive_ = false; }

std::string Downloader::Size(std::int64_t bytes) {
  static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
  double v = static_cast<double>(bytes);
  int unit = 0;
  // The unit is chosen by repeated division: 1536 is divided once, giving 1.5 and "KB". A value
  // below 1024, negative ones included, stays in bytes.
  if (bytes >= 1024)
    while (v >= 1024 && unit < 5) {
      v /= 1024;
      ++unit;
    }
  v = std::nearbyint(v * 100) / 100;  // the default rounding mode: ties to even
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The zero stripping stops at the decimal point, so whole numbers keep their own zeros: "100.00"
  // becomes "100." and then "100".
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s + units[unit];
}

bool Downloader::IsErrorReply(const std::string& reply) {
  return reply.empty() || (reply.find("html") != std::string::npos && reply.find("500") != std::string::npos);
}

std::string Downloader::HttpAddress(const std::string& address) {
  if (address.find("://") != std::string::npos) return address;
  return "http://" + address;
}

// The two steps have separate try blocks so that a failed HTTP service does not keep the
// configuration from being read.
void Downloader::Awake() {
  try {
    NetworkManager::GetInstance()->CreateServer("Http");
  } catch (const std::exception& e) {
    Debug::LogError(std::string("Downloader: no HTTP service: ") + e.what());
  }
  // Headless: the device never sleeps anyway.
  try {
    proto_ = GlobalConfigComponent::Instance()->GlobalProto();
  } catch (const std::exception& e) {
    Debug::LogError(e.what());
  }
}

void Downloader::Start() {
  ui::UIConfig::defaultFont = kFont;
  ui = PanelContent(gameObject());
  gText = Child<ui::GTextField>(ui, "title");
  gButton = Child<ui::GButton>(ui, "download_btn");
  gProgress = Child<ui::GProgressBar>(ui, "progress_bar");
  if (gText != nullptr) gText->font = kFont;
  if (gProgress != nullptr) gProgress->value = 0;
  HideButton();
  ServerQuery();
  // A Windows desktop build sets its window to 440 x 960 here; the headless build has no window.
}

// Set here as well as in the destructor, so a task resuming between the two already stops.
void Downloader::OnDestroy() { *alive_ = false; }

void Downloader::SetStatus(const std::string& text) {
  if (gText != nullptr) gText->text = text;
}

void Downloader::HideButton() {
  if (gButton == nullptr) return;
  gButton->ClearClick();
  gButton->set_visible(false);
}

void Downloader::ShowRetry(const std::string& status, std::function<void()> handler) {
  SetStatus(status);
  if (gButton == nullptr) return;
  // Cleared first so that repeated failures don't stack handlers and one click starts one retry.
  gButton->ClearClick();
  gButton->AddClick(std::move(handler));
  gButton->title = kRetry;
  gButton->set_visible(true);
}

engine::Task<> Downloader::ServerQuery() {
  std::shared_ptr<bool> alive = alive_;
  HideButton();
  SetStatus("正在获取服务器地址");
  const std::string url = HttpAddress(proto_.Address) + "/query_login_server?config_key=" + proto_.ConfigKey;
  Debug::Log("===========UpdateConfigUrl:url=" + url);
  std::string reply;
  try {
    reply = co_await Client()->GetServerInfoAsync(url);
  } catch (const std::exception& e) {
    // An empty reply counts as an error in IsErrorReply, so exceptions and bad replies share one
    // failure path.
    reply.clear();
    Debug::LogError(std::string("Downloader: server query: ") + e.what());
  }
  if (!*alive) co_return;
  auto fail = [this] { ShowRetry("服务器地址获取失败，请重试", [this] { ServerQuery(); }); };
  if (IsErrorReply(reply)) {
    fail();
    co_return;
  }
  try {
    // The reply is JSON whose data_dict is itself JSON text, hence two parses. The raw text is
    // stored before the second parse, and log_ip is read before the dictionary is moved away.
    auto info = JsonHelper::FromJson<ServerInfo>(reply);
    GlobalConfigComponent::Instance()->SetServerInfoStr(info.data_dict);
    auto dict = JsonHelper::FromJson<ServerDataDict>(info.data_dict);
    GrowingManager::SetLogServer(dict.log_ip.empty() ? std::nullopt : std::optional<std::string>(dict.log_ip));
    GlobalConfigComponent::Instance()->SetServerInfo(std::move(dict));
  } catch (const std::exception& e) {
    fail();
    Debug::LogError(std::string("Downloader: the server dictionary does not read: ") + e.what());
    co_return;
  }
  GrowingManager::GetInstance()->Init();
  GrowingManager::GetInstance()->AppActive();
  if (Define::IsWinPc) {
    LoadGame();
    co_return;
  }
  Debug::Log("UpdateConfigAddress=" + proto_.UpdateConfigAddress);
  if (!proto_.UpdateConfigAddress.empty()) UpdateCheck();
  else LoadGame();
}

engine::Task<> Downloader::UpdateCheck() {
  std::shared_ptr<bool> alive = alive_;
  bundleDownloader = std::make_unique<BundleDownloader>();
  // While this is set, Update leaves the status text and the bar alone, so "checking" isn't
  // overwritten by download figures.
  bundleDownloader->isStart = true;
  SetStatus("正在检查更新");
  const bool ok = co_await FetchUpdateInfo();
  if (!*alive || !ok) co_return;
  DecideVersion();
}

// True means the update information is stored and localVersionCode is read, which DecideVersion
// relies on. False means the screen is gone or the retry button is already showing, so callers
// just return. bundleDownloader must exist before the call.
engine::Task<bool> Downloader::FetchUpdateInfo() {
  std::shared_ptr<bool> alive = alive_;
  const std::string url = HttpAddress(proto_.UpdateConfigAddress) + "/get_app_update_config";
  Debug::Log("===========GetUpdateJsonInfo:url=" + url);
  std::string reply;
  try {
    reply = co_await Client()->GetServerInfoAsync(url);
  } catch (const std::exception& e) {
    reply.clear();
    Debug::LogError(std::string("Downloader: update information: ") + e.what());
  }
  if (!*alive) co_return false;
  std::optional<HostUpdateDict> info;
  if (!IsErrorReply(reply)) {
    try {
      info = JsonHelper::FromJson<HostUpdateDict>(reply);
    } catch (const std::exception& e) {
      Debug::LogError(std::string("Downloader: the update information does not read: ") + e.what());
    }
  }
  if (!info) {
    ShowRetry("获取客户端更新信息失败，请重试", [this] { RetryFetch(); });
    co_return false;
  }
  // Has to come before the next statement, which moves the information away.
  GrowingManager::SetLatestVersion(info->lastest_version);
  GlobalConfigComponent::Instance()->SetHostUpdateInfo(std::move(info));
  bundleDownloader->ReadPackageDigests(reply);
  localVersionCode = bundleDownloader->GetLocalVersionCode();
  co_return true;
}

// Repeats the fetch alone and keeps the BundleDownloader that UpdateCheck created.
engine::Task<> Downloader::RetryFetch() {
  std::shared_ptr<bool> alive = alive_;
  HideButton();
  const bool ok = co_await FetchUpdateInfo();
  if (!*alive || !ok) co_return;
  DecideVersion();
}

// Call it after a successful FetchUpdateInfo, because it dereferences the stored information
// unchecked.
void Downloader::DecideVersion() {
  const HostUpdateDict& info = *GlobalConfigComponent::Instance()->hostUpdateInfo;
  Debug::Log("localVersionCode=" + std::to_string(localVersionCode));
  Debug::Log("new_app_version_code=" + std::to_string(info.new_app_version_code));
  Debug::Log("lastest_version_code=" + std::to_string(info.lastest_version_code));
  // The cleaning may remove a downloaded version the installed build caught up with; the local
  // code is read again after it so a fresh installation is not asked to update itself.
  localVersionCode = bundleDownloader->PrepareLocalVersionCode();
  GrowingManager* growing = GrowingManager::GetInstance();
  // With local code 5, a new_app_version_code of 6 opens the dialog and ends the flow here. With 4
  // instead, a lastest_version_code of 7 starts a download and one of 5 loads the game.
  if (localVersionCode < info.new_app_version_code) {
    Debug::Log("===========StartUpdateApp=======");
    growing->CheckUpdataApp("1", "true");
    AppMidManager::Instance()->showUpdateAppDialog(info.app_download_url);
    return;
  }
  growing->CheckUpdataApp("2", "false");
  if (localVersionCode < info.lastest_version_code) {
    Download();
  } else {
    growing->HotUpdate("104", info.lastest_version, "false");
    LoadGame();
  }
}

engine::Task<> Downloader::Download() {
  std::shared_ptr<bool> alive = alive_;
  // Lets Update show progress again when this is a retry.
  isDone = false;
  HideButton();
  const bool ok = co_await bundleDownloader->StartAsync(localVersionCode);
  if (!*alive) co_return;
  if (ok) {
    bundleDownloader->SaveDownloadData();
    SetStatus("资源更新完成");
    if (gProgress != nullptr) gProgress->value = 100;
    LoadGame();
  } else {
    ShowRetry("资源下载失败，请检查网络是否正常", [this] { Download(); });
  }
  // Set after failure too, otherwise Update would replace the failure text on the next frame.
  // Nothing suspends between the download's end and this line, so Update can't run in between.
  isDone = true;
}

void Downloader::LoadGame() {
  // Several paths end here; the flag lets the scene load start once.
  if (loading_) return;
  loading_ = true;
  StartCoroutine(LoadInitScene());
}

engine::Routine Downloader::LoadInitScene() {
  SetStatus("更新完成，正在进入游戏");
  co_await engine::WaitForSeconds{1.0f};
  op = engine::SceneManager::LoadSceneAsync("Init");
  if (!op) co_return;
  // Activation is held back until the bar has been filled, so the scene doesn't switch in
  // mid-animation.
  op->set_allowSceneActivation(false);
  int shown = 0;
  int target = 0;
  while (op->progress() < 0.9f) {
    target = static_cast<int>(op->progress() * 100);
    // The bar moves in steps of 23, one a frame, whenever it is behind: at progress 0.3 the target
    // is 30, so it goes to 23, then 46, and waits there until the target passes 46.
    if (shown < target) {
      shown += 23;
      if (gProgress != nullptr) gProgress->value = shown;
    }
    co_await engine::WaitForEndOfFrame{};
  }
  target = 100;
  while (shown < target) {
    shown += 10;
    if (gProgress != nullptr) gProgress->value = shown;
    co_await engine::WaitForEndOfFrame{};
  }
  op->set_allowSceneActivation(true);
}

void Downloader::Update() {
  // Fired before the checks below because a download can finish inside it; isDone is then already
  // true and its final text stays.
  if (GameLoop::onUpdate.Count() > 0) GameLoop::onUpdate.Fire();
  if (!bundleDownloader || bundleDownloader->isStart || isDone) return;
  const float now = engine::Time::time();
  if (now > nextTime) {
    nextTime = now + 1;
    const std::int64_t done = bundleDownloader->AlreadyDownloadBytes;
    // Sampled about once a second as a running average: a steady 1000 bytes per sample shows 500,
    // 750, 875 and so on towards the real rate.
    nowAlreadyDownloadBytes = NextSpeed(done, lastAlreadyDownloadBytes, nowAlreadyDownloadBytes);
    lastAlreadyDownloadBytes = done;
  }
  const int p = bundleDownloader->Progress();
  // The average turns negative if the byte count falls, hence the absolute value.
  SetStatus(Size(std::llabs(nowAlreadyDownloadBytes)) + "/s\n" + std::to_string(p) + "%-" +
            Size(bundleDownloader->AlreadyDownloadBytes) + "/" + Size(bundleDownloader->TotalSize));
  if (gProgress != nullptr) gProgress->value = bundleDownloader->Progress();
}

// --- tips ----------------------------------------------------------------------------------------

void HotUpdateTip::SetTip() {
  if (valueDict.empty()) return;
  auto* panel = gameObject() != nullptr ? gameObject()->GetComponent<ui::UIPanel>() : nullptr;
  if (panel == nullptr) return;
  panel->CreateUI();
  // Without panel content this call gives up quietly, and the next interval tries again.
  if (!panel->ui()) return;
  auto* tip = dynamic_cast<ui::GTextField*>(panel->ui()->GetChild("tip").get());
  if (tip == nullptr) return;
  // Tips are looked up by number, so the keys should run from 0 without gaps; a missing key leaves
  // the present text.
  const int key = engine::Random::Range(0, static_cast<int>(valueDict.size()));
  auto it = valueDict.find(key);
  if (it != valueDict.end()) tip->text = it->second;
}

void HotUpdateTip::Start() {
  SetTip();
  Debug::Log("热更界面初始化了");
}

void HotUpdateTip::Update() {
  tipTime += engine::Time::deltaTime();
  if (tipTime >= tipChangeTime) {
    // Time beyond the interval is dropped, not carried over: with 0.3 s frames and a 2 s interval,
    // the tip changes every seventh frame, at 2.1 s.
    tipTime = 0;
    SetTip();
  }
}
