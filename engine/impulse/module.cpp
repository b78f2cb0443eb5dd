#include "engine/impulse/module.h"

#include "engine/core/frame_driver.h"
#include "engine/core/time.h"
#include "engine/impulse/impulse.h"

namespace engine {

const EngineModule& ImpulseModule() {
  static const EngineModule module{
      "impulse",
      [] {
        static bool done = false;
        if (done) return;
        done = true;
        RegisterImpulseComponents();
        // Listed after the tween module, so this runs after the tweens of the frame.
        FrameDriver::AddStage(FrameStage::Tweens, [] { ImpulseManager::Step(Time::deltaTime()); });
        FrameDriver::AddStage(FrameStage::EndOfFrame, &ImpulseManager::RestoreAll);
      },
      &ImpulseManager::Reset,
      nullptr,
  };
  return module;
}

}  // namespace engine
