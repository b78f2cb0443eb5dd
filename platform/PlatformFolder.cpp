#include "platform/PlatformFolder.h"

#include "engine/android/device.h"
#include "engine/core/frame_driver.h"
#include "engine/core/scene.h"
#include "host/GameInit.h"
#include "host/GlobalConfigComponent.h"
#include "host/MiddleApi.h"
#include "net/HService.h"
#include "net/HttpClents.h"
#include "net/NetworkManager.h"
#include "platform/AppMidCallback.h"
#include "platform/AppMidManager.h"
#include "platform/GrowingManager.h"
#include "platform/LogErrorCatch.h"
#include "platform/LogWriteer.h"
#include "platform/lua_platform.h"

namespace {

// Analytics batches go out through the game's HTTP client; a batch counts as sent when the log
// server answered with a 2xx status. Without a client the batch fails (and is kept).
class HttpAnalyticsUploader final : public AnalyticsUploader {
public:
  void Get(const std::string& url, std::function<void(bool ok)> done) override {
    std::shared_ptr<HttpClents> http = NetworkManager::GetHttp();
    if (!http || !http->channel) {
      engine::Debug::LogWarning("analytics upload: no HTTP client");
      done(false);
      return;
    }
    engine::Task<engine::net::HttpResponse> task = http->channel->GetContentAsync(url);
    task.ContinueWith([task, done = std::move(done)] { done(!task.IsFaulted() && task.Result().Success()); });
  }
};

// Record 107 once a game start completes after this run downloaded resources.
void OnGameStarted() {
  if (AppMidManager* bridge = AppMidManager::Instance(); bridge != nullptr && bridge->IsNeedUpdateRes())
    GrowingManager::GetInstance()->HotUpdate("107", GrowingManager::LatestVersion(), "");
}

void KeepUnsent() {
  if (GrowingManager::HasInstance()) GrowingManager::GetInstance()->KeepUnsentForNextStart();
}

// A reply object that went with its scene is made anew, so the host's replies keep arriving.
void OnSceneLoaded(engine::Scene*, engine::LoadSceneMode) {
  if (AppMidCallback::WasInitialised()) AppMidCallback::Init();
}

void Subscribe() {
  GrowingManager::SetUploader(std::make_shared<HttpAnalyticsUploader>());
  HttpClents::NetworkErrorSink() = [](const std::string& scene, const std::string& message) {
    GrowingManager::GetInstance()->NetworkError(scene, message);
  };
  GlobalConfigComponent::ChannelIdSink() = [](int channelId) {
    if (AppMidManager* bridge = AppMidManager::Instance()) bridge->Device_SetChannelId(channelId);
  };
  GameInit::onGameStarted.Attach(engine::ActionList<>::Callback::Function(&OnGameStarted));
  MiddleApi::onLeaving.Attach(engine::ActionList<>::Callback::Function(&KeepUnsent));
  engine::SceneManager::sceneLoaded.Attach(
      engine::ActionList<engine::Scene*, engine::LoadSceneMode>::Callback::Function(&OnSceneLoaded));
  // Quit hooks outlive the world's resets: registered once.
  static bool quitHook = false;
  if (!quitHook) {
    quitHook = true;
    engine::FrameDriver::AddQuitHook(&KeepUnsent);
  }
}

void Reset() {
  GameInit::onGameStarted.Detach(engine::ActionList<>::Callback::Function(&OnGameStarted));
  engine::SceneManager::sceneLoaded.Detach(
      engine::ActionList<engine::Scene*, engine::LoadSceneMode>::Callback::Function(&OnSceneLoaded));
  LogWriteer::ResetForTests();
  LogErrorCatch::ResetForTests();
  GrowingManager::ResetForTests();
  AppMidCallback::ResetForTests();
  AppMidManager::ResetForTests();
}

}  // namespace

const SystemFolder& PlatformFolder() {
  static const SystemFolder folder{
      "platform",
      [] { AppMidCallback::RegisterComponentType(); },
      &BindPlatformClasses,
      &Subscribe,
      &Reset,
  };
  return folder;
}
