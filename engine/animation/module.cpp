/*
 * Builds the one module record whose initialise step hooks animation into asset loading,
 * components and the frame, and whose reset step clears the animators.
 */
#include "engine/animation/module.h"

#include "engine/animation/animator.h"
#include "engine/animation/animator_controller.h"
#include "engine/core/frame_driver.h"

namespace engine {

const EngineModule& AnimationModule() {
  static const EngineModule module{
      "animation",
      [] {
        // Makes a repeated initialise do nothing.
        static bool done = false;
        if (done) return;
        done = true;
        RegisterAnimationAssetTypes();
        RegisterAnimatorComponent();
        FrameDriver::AddStage(FrameStage::Animation, &Animator::AdvanceAll);
      },
      [] { Animator::ResetAll(); },
      nullptr,
  };
  return module;
}

}  // namespace engine
