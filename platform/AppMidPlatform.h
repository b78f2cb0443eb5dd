#pragma once
// What the platform bridge does differently per build. The build compiles one of the sibling
// files AppMidPlatform_phone.cpp and AppMidPlatform_desktop.cpp, matching the host's variant
// (GAME_HOST_PLATFORM; host/HostPlatform.h): the phone's flags choose the host-calling bridge,
// the desktop's the local one.

#include <memory>
#include <string>

class AppMidManager;

namespace AppMidPlatform {

// The bridge of this build. Phone: AppMidManagerKelvoro, and the reply object is made too.
std::unique_ptr<AppMidManager> MakeBridge();

// Whether the base bridge answers as a desktop (hardware address as device id) or as a
// script-made base bridge on a device (the test device id).
bool IsDesktop();

// The folder of the desktop log files ("Output/Log/"), empty where there are none (phone).
std::string LogFolder();

}  // namespace AppMidPlatform
