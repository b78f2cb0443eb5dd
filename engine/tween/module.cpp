/*
 * Connects tweens to the frame: one callback adds their stage, another drops the running tweens.
 */
#include "engine/tween/module.h"

#include "engine/core/frame_driver.h"
#include "engine/core/time.h"
#include "engine/tween/tween.h"

namespace engine {

const EngineModule& TweenModule() {
  static const EngineModule module{
      "tween",
      [] {
        // Adding the stage again would step tweens twice per frame.
        static bool done = false;
        if (done) return;
        done = true;
        FrameDriver::AddStage(FrameStage::Tweens, [] { Tweens::Step(Time::deltaTime()); });
      },
      [] { Tweens::KillAll(); },
      nullptr,
  };
  return module;
}

}  // namespace engine
