#include "engine/android/module.h"

#include "engine/android/device.h"
#include "engine/android/java_host.h"
#include "engine/android/messages.h"
#include "engine/core/frame_driver.h"

namespace engine {

namespace {

void Initialise() {
  static bool done = false;
  if (done) return;
  done = true;
  // Replies queued before this frame first, then the host's own frame step (which may queue
  // replies for the next frame).
  FrameDriver::AddStage(FrameStage::Input, [] {
    android::DeliverMessages();
    android::Host().OnFrame();
  });
}

void Reset() {
  android::ClearMessages();
  android::SetHost(nullptr);
  android::Clipboard::Reset();
  android::NetworkInterfaces::SetSource(nullptr);
}

}  // namespace

const EngineModule& AndroidModule() {
  static const EngineModule module{"android", &Initialise, &Reset, nullptr};
  return module;
}

}  // namespace engine
