/*
 * Describes the skeleton module: one callback registers the component type and adds its frame
 * stage, another empties the list of enabled armatures.
 */
#include "engine/skeleton2d/module.h"

#include "engine/core/frame_driver.h"
#include "engine/core/time.h"
#include "engine/skeleton2d/armature.h"

namespace engine {

const EngineModule& Skeleton2dModule() {
  static const EngineModule module{
      "skeleton2d",
      [] {
        // A second stage callback would advance each armature twice per frame.
        static bool done = false;
        if (done) return;
        done = true;
        ArmatureComponent::RegisterType();
        FrameDriver::AddStage(FrameStage::Animation, [] { ArmatureComponent::StepAll(Time::deltaTime()); });
      },
      [] { ArmatureComponent::ResetAll(); },
      nullptr,
  };
  return module;
}

}  // namespace engine
