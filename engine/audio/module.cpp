/*
 * Describes the audio module to the engine; a static flag makes repeated initialisation harmless
 * to the stage list, since registration and AddStage run only the first time.
 */
#include "engine/audio/module.h"

#include "engine/audio/audio.h"
#include "engine/core/frame_driver.h"

namespace engine {

const EngineModule& AudioModule() {
  static const EngineModule module{
      "audio",
      [] {
        static bool done = false;
        if (done) return;
        done = true;
        RegisterAudioTypes();
        FrameDriver::AddStage(FrameStage::Render, &AudioSource::AdvanceAll);
      },
      [] { AudioSource::ResetAll(); },
      nullptr,
  };
  return module;
}

}  // namespace engine
