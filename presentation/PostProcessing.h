#pragma once
// Dynamic resolution and post-processing on the render pipeline: the volume components that
// carry their settings and the three renderer features with their passes.
//
// With dynamic resolution on, a base camera's frame lines up as: "_DitherTexture" at the scaled
// size made and cleared before opaque rendering (BeforResizePass), bloom and vignette drawn into
// it after the pipeline's post-processing (addpostprocessingPass, main camera only), and copied
// onto the camera's colour target after rendering (ResizePass).

#include <memory>
#include <string>

#include "engine/render/render_pipeline.h"
#include "engine/render/volume.h"

namespace Quendar {

class AllowDynamicResolution : public engine::VolumeComponent {
public:
  AllowDynamicResolution();
  AllowDynamicResolution(const AllowDynamicResolution& other);
  AllowDynamicResolution& operator=(const AllowDynamicResolution&) = default;
  ~AllowDynamicResolution() override;
  const char* TypeName() const override { return "AllowDynamicResolution"; }
  std::shared_ptr<engine::VolumeComponent> Clone() const override { return std::make_shared<AllowDynamicResolution>(*this); }
  std::vector<std::pair<const char*, engine::VolumeParameter*>> parameters() override { return {{"ScaleFactor", &ScaleFactor}}; }
  void Override(engine::VolumeComponent& state, float t) override;

  engine::ClampedFloatParameter ScaleFactor{1.0f, 0.1f, 2.0f};

  // The current instance: the last one made or blended; none: the blended stack's.
  static AllowDynamicResolution* getInstance();
  // An enabled volume on the default layer has an active AllowDynamicResolution.
  static bool IsActive();
  static AllowDynamicResolution* mInstance;
};

}  // namespace Quendar

class CustomBloom : public engine::VolumeComponent {
public:
  CustomBloom();
  CustomBloom(const CustomBloom& other);
  CustomBloom& operator=(const CustomBloom&) = default;
  ~CustomBloom() override;
  const char* TypeName() const override { return "CustomBloom"; }
  std::shared_ptr<engine::VolumeComponent> Clone() const override { return std::make_shared<CustomBloom>(*this); }
  std::vector<std::pair<const char*, engine::VolumeParameter*>> parameters() override {
    return {{"threshold", &threshold}, {"intensity", &intensity}, {"blurradius", &blurradius}};
  }
  void Override(engine::VolumeComponent& state, float t) override;

  engine::ClampedFloatParameter threshold{0.0f, 0.0f, 3.0f};
  engine::ClampedFloatParameter intensity{0.0f, 0.0f, 10.0f};
  engine::ClampedFloatParameter blurradius{0.0f, 0.0f, 10.0f};

  static CustomBloom* getInstance();
  static bool IsActive();
  static CustomBloom* mInstance;
};

class VignetteColor : public engine::VolumeComponent {
public:
  const char* TypeName() const override { return "VignetteColor"; }
  bool IsActive() const { return active; }
  std::shared_ptr<engine::VolumeComponent> Clone() const override { return std::make_shared<VignetteColor>(*this); }
  std::vector<std::pair<const char*, engine::VolumeParameter*>> parameters() override {
    return {{"vignettenColor", &vignettenColor},
            {"vignetteIntensity", &vignetteIntensity},
            {"vignetteRoundess", &vignetteRoundess},
            {"vignetteSmoothness", &vignetteSmoothness}};
  }
  engine::ColorParameter vignettenColor{engine::Vector4(0.0f, 0.0f, 0.0f, 1.0f), false, false};
  engine::ClampedFloatParameter vignetteIntensity{0.0f, 0.0f, 3.0f};
  engine::ClampedFloatParameter vignetteRoundess{1.0f, 0.0f, 5.0f};
  engine::ClampedFloatParameter vignetteSmoothness{1.0f, 0.0f, 5.0f};
};

class BeforResizePass : public engine::ScriptableRenderPass {
public:
  const char* PassName() const override { return "BeforResizePass"; }
  void Setup(const engine::RenderingData& renderingData);
  void Configure(engine::CommandBuffer& cmd, engine::RenderTextureDescriptor& desc) override;
  void Execute(engine::ScriptableRenderContext& context, engine::RenderingData& renderingData) override;

  engine::CommandBuffer* commandBuffer = nullptr;
  int width = 0, height = 0, oldWidth = 0, oldHeight = 0;
  static int ditherTextureId;
  static float ScaleFactor;
};

class ResizePass : public engine::ScriptableRenderPass {
public:
  ResizePass() { renderPassEvent = engine::RenderPassEvent::AfterRendering; }
  const char* PassName() const override { return "ResizePass"; }
  void Configure(engine::CommandBuffer& cmd, engine::RenderTextureDescriptor& desc) override;
  void Execute(engine::ScriptableRenderContext& context, engine::RenderingData& renderingData) override;

  engine::CommandBuffer* commandBuffer = nullptr;
  engine::RenderTargetIdentifier ColorAttachment;
  static int ditherTextureId;
};

class addpostprocessingPass : public engine::ScriptableRenderPass {
public:
  addpostprocessingPass();
  const char* PassName() const override { return "addpostprocessingPass"; }
  void Setup(engine::RenderTargetIdentifier target, std::shared_ptr<engine::Material> material);
  void Execute(engine::ScriptableRenderContext& context, engine::RenderingData& renderingData) override;

  std::shared_ptr<engine::Material> m_Material;
  VignetteColor* m_VignetteColor = nullptr;
  engine::RenderTargetIdentifier m_ColorAttachment;
  // PRT, PRT0, PRT1, PRT2, PRT3, PRT2_up, PRT1_up, PRT0_up.
  int ids[8];
};

class BeforResizePassFeature : public engine::ScriptableRendererFeature {
public:
  void Create() override;
  void AddRenderPasses(engine::ScriptableRenderer& renderer, engine::RenderingData& renderingData) override;
  int renderPassEvent = engine::RenderPassEvent::BeforeRenderingOpaques;
  std::unique_ptr<BeforResizePass> postPass;
};

class ResizePassFeature : public engine::ScriptableRendererFeature {
public:
  void Create() override;
  void AddRenderPasses(engine::ScriptableRenderer& renderer, engine::RenderingData& renderingData) override;
  std::unique_ptr<ResizePass> postPass;
  int passEvent = engine::RenderPassEvent::AfterRendering;
};

class addpostprocessingPassFeature : public engine::ScriptableRendererFeature {
public:
  void Create() override;
  void AddRenderPasses(engine::ScriptableRenderer& renderer, engine::RenderingData& renderingData) override;
  std::string passTag = "addpostprocessingPassFeature";
  std::string shader;  // the post-processing shader's name; empty: no pass
  std::shared_ptr<engine::Material> _Material;
  std::unique_ptr<addpostprocessingPass> postPass;
};

namespace PostProcessing {
// Registers the three volume component types (once).
void RegisterTypes();
// Installs the three features on the pipeline, the post-processing one with `shader`.
void InstallFeatures(const std::string& shader);
}  // namespace PostProcessing
