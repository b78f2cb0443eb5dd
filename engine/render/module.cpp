/*
 * Ties the rendering code to the engine through one static module record holding a name, a start
 * function and a reset function. Starting registers types and frame stages; resetting clears
 * per-world state but leaves those registrations in place.
 */
#include "engine/render/module.h"

#include "engine/core/frame_driver.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/particle_system.h"
#include "engine/render/raster.h"
#include "engine/render/render_pipeline.h"
#include "engine/render/renderer.h"
#include "engine/render/screen_capture.h"
#include "engine/render/timeline.h"
#include "engine/render/visual_effect.h"
#include "engine/render/volume.h"

namespace engine {

const EngineModule& RenderModule() {
  static const EngineModule module{
      "render",
      [] {
        // Registration happens once per process: the flag is not cleared by the reset function, so
        // starting again cannot add the stages twice.
        static bool done = false;
        if (done) return;
        done = true;
        RegisterMaterialAssetType();
        RegisterRendererComponents();
        RegisterParticleSystemComponent();
        RegisterCameraComponent();
        RegisterVisualEffectComponents();
        RegisterTimelineTypes();
        RegisterRenderPipelineTypes();
        // The order matters within a frame: particle and renderer state move on first, so the
        // drawing at the end sees this frame's values.
        FrameDriver::AddStage(FrameStage::Render, [] {
          ParticleSystem::AdvanceAll();
          Renderer::RenderStage(Time::deltaTime());
          RenderPipeline::RenderFrame();
          Graphics::RenderStage();
        });
        FrameDriver::AddStage(FrameStage::EndOfFrame, [] {
          ScreenCapture::EndOfFrameStage();
        });
      },
      [] {
        ParticleSystem::ResetAll();
        Renderer::ResetAll();
        Camera::ResetAll();
        Screen::Reset();
        Graphics::Reset();
        ScreenCapture::Reset();
        RenderPipeline::Reset();
        VolumeManager::Reset();
        Volume::ResetAll();
      },
      nullptr,
  };
  return module;
}

}  // namespace engine
