#include "engine/net/module.h"

#include "engine/core/frame_driver.h"
#include "engine/net/http.h"

namespace engine {

const EngineModule& NetModule() {
  static const EngineModule module{
      "net",
      [] {
        static bool done = false;
        if (done) return;
        done = true;
        FrameDriver::AddStage(FrameStage::Network, [] { net::Http::Pump(); });
      },
      [] { net::Http::Reset(); },
      [] { net::Http::Shutdown(); },
  };
  return module;
}

}  // namespace engine
