// The phone build's bridge: host calls, and the reply object the host answers through.

#include "platform/AppMidPlatform.h"

#include "platform/AppMidCallback.h"
#include "platform/AppMidManager.h"

namespace AppMidPlatform {

std::unique_ptr<AppMidManager> MakeBridge() {
  auto bridge = std::make_unique<AppMidManagerKelvoro>();
  AppMidCallback::Init();
  return bridge;
}

bool IsDesktop() { return false; }

std::string LogFolder() { return {}; }

}  // namespace AppMidPlatform
