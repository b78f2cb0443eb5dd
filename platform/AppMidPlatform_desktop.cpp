// The desktop build's bridge: local answers, desktop log files.

#include "platform/AppMidPlatform.h"

#include "platform/AppMidManager.h"

namespace AppMidPlatform {

std::unique_ptr<AppMidManager> MakeBridge() { return std::make_unique<AppMidManager>(); }

bool IsDesktop() { return true; }

std::string LogFolder() { return "Output/Log/"; }

}  // namespace AppMidPlatform
