#include "engine/core/module.h"

#include "engine/core/frame_driver.h"
#include "engine/core/time.h"

namespace engine {

// Scenes, objects, routines and behaviours first (their OnDestroy may still read the clocks),
// then the clocks and the application and quality settings.
const EngineModule& CoreModule() {
  static const EngineModule module{
      "core",
      nullptr,
      [] {
        FrameDriver::Reset();
        Time::Reset();
        Application::Reset();
        QualitySettings::Reset();
      },
      nullptr,
  };
  return module;
}

}  // namespace engine
