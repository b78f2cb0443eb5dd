#include "engine/core/module.h"

#include "engine/core/frame_driver.h"
#include "engine/core/input.h"
#include "engine/core/time.h"

namespace engine {

// Scenes, objects, routines and behaviours first (their OnDestroy may still read the clocks),
// then the clocks, the application and quality settings, and the input. Initialise registers
// the input stage (queued mouse and touch events applied).
const EngineModule& CoreModule() {
  static const EngineModule module{
      "core",
      [] {
        static bool done = false;
        if (done) return;
        done = true;
        FrameDriver::AddStage(FrameStage::Input, [] { Input::InputStage(); });
      },
      [] {
        FrameDriver::Reset();
        Time::Reset();
        Application::Reset();
        QualitySettings::Reset();
        Input::Reset();
      },
      nullptr,
  };
  return module;
}

}  // namespace engine
