/*
 * Renders a camera at a scaled size, adds bloom and vignette, and copies the result back to the
 * camera's target. Volume components hold the settings; the features read them when passes are
 * added, decide whether a pass is queued, and hand it its inputs. The passes are linked by the
 * "_DitherTexture" id: BeforResizePass creates that texture, addpostprocessingPass draws into it,
 * and ResizePass copies and releases it. All three features must therefore agree on when dynamic
 * resolution is active. RegisterTypes clears the instance pointers that registration leaves
 * behind, so that settings are looked up afresh.
 */
#include "presentation/PostProcessing.h"

#include "engine/render/camera.h"

using engine::CommandBuffer;
using engine::CommandBufferPool;
using engine::RenderTargetIdentifier;
using engine::Shader;

namespace Quendar {

AllowDynamicResolution* AllowDynamicResolution::mInstance = nullptr;

AllowDynamicResolution::AllowDynamicResolution() { mInstance = this; }
// Clone goes through this constructor, so a clone becomes the current instance too; plain
// assignment leaves mInstance alone.
AllowDynamicResolution::AllowDynamicResolution(const AllowDynamicResolution& other)
    : VolumeComponent(other), ScaleFactor(other.ScaleFactor) {
  mInstance = this;
}
AllowDynamicResolution::~AllowDynamicResolution() {
  // An older instance must not clear the pointer when a newer one has taken it over.
  if (mInstance == this) mInstance = nullptr;
}

void AllowDynamicResolution::Override(engine::VolumeComponent& state, float t) {
  VolumeComponent::Override(state, t);
  // The component being blended becomes current, not the state it is blended into.
  mInstance = this;
}

AllowDynamicResolution* AllowDynamicResolution::getInstance() {
  // The stack is asked only while no instance is known. The answer is kept until another instance
  // replaces it or it is destroyed, and it can be null, so callers check.
  if (mInstance == nullptr) mInstance = engine::VolumeManager::stack().GetComponent<AllowDynamicResolution>();
  return mInstance;
}

bool AllowDynamicResolution::IsActive() { return engine::VolumeManager::AnyActive<AllowDynamicResolution>(1); }

}  // namespace Quendar

using Quendar::AllowDynamicResolution;

// Follows the same rules as AllowDynamicResolution::mInstance: the last one constructed, copied or
// blended is current, and its destruction clears the pointer.
CustomBloom* CustomBloom::mInstance = nullptr;

CustomBloom::CustomBloom() { mInstance = this; }
CustomBloom::CustomBloom(const CustomBloom& other)
    : VolumeComponent(other), threshold(other.threshold), intensity(other.intensity), blurradius(other.blurradius) {
  mInstance = this;
}
CustomBloom::~CustomBloom() {
  if (mInstance == this) mInstance = nullptr;
}

void CustomBloom::Override(engine::VolumeComponent& state, float t) {
  VolumeComponent::Override(state, t);
  mInstance = this;
}

CustomBloom* CustomBloom::getInstance() {
  if (mInstance == nullptr) mInstance = engine::VolumeManager::stack().GetComponent<CustomBloom>();
  return mInstance;
}

bool CustomBloom::IsActive() { return engine::VolumeManager::AnyActive<CustomBloom>(1); }

int BeforResizePass::ditherTextureId = 0;
// Static, so when no instance is found Setup goes on with the last value read, 1.0 at the start.
float BeforResizePass::ScaleFactor = 1.0f;
int ResizePass::ditherTextureId = 0;

// Takes the camera's size before Execute overwrites it in the descriptor; Configure scales from
// this copy.
void BeforResizePass::Setup(const engine::RenderingData& renderingData) {
  if (AllowDynamicResolution* a = AllowDynamicResolution::getInstance()) ScaleFactor = a->ScaleFactor.value();
  oldWidth = renderingData.cameraData.cameraTargetDescriptor.width;
  oldHeight = renderingData.cameraData.cameraTargetDescriptor.height;
}

void BeforResizePass::Configure(CommandBuffer& cmd, engine::RenderTextureDescriptor&) {
  // Execute records into this same buffer and does not submit it, so the buffer must stay valid
  // until then.
  commandBuffer = &cmd;
  // The cast drops the fraction: 1920 x 1080 at 0.75 gives 1440 x 810, and a width of 1279 at 0.5
  // gives 639.
  width = static_cast<int>(static_cast<float>(oldWidth) * ScaleFactor);
  height = static_cast<int>(static_cast<float>(oldHeight) * ScaleFactor);
}

void BeforResizePass::Execute(engine::ScriptableRenderContext&, engine::RenderingData& renderingData) {
  // The scaled size goes into the shared camera data because addpostprocessingPass sizes its bloom
  // textures from the same descriptor.
  renderingData.cameraData.cameraTargetDescriptor.width = width;
  renderingData.cameraData.cameraTargetDescriptor.height = height;
  commandBuffer->GetTemporaryRT(ditherTextureId, width, height, 32);
  // Must come before the clear, which acts on the target bound at that point. The texture is not
  // released here: ResizePass does that after its copy.
  commandBuffer->SetRenderTarget(RenderTargetIdentifier::Temporary(ditherTextureId));
  commandBuffer->ClearRenderTarget(true, true, engine::Vector4(0.0f, 0.0f, 0.0f, 1.0f));
}

void ResizePass::Configure(CommandBuffer&, engine::RenderTextureDescriptor&) {
  commandBuffer = CommandBufferPool::Get("BlitCopy");
}

void ResizePass::Execute(engine::ScriptableRenderContext& context, engine::RenderingData&) {
  // The buffer exists only between Configure and the end of Execute, so an Execute without a
  // Configure does nothing.
  if (commandBuffer == nullptr) return;
  commandBuffer->Blit(RenderTargetIdentifier::Temporary(ditherTextureId), ColorAttachment);
  context.ExecuteCommandBuffer(*commandBuffer);
  // Emptied so that the second submission holds the release alone and does not repeat the copy.
  commandBuffer->Clear();
  commandBuffer->ReleaseTemporaryRT(ditherTextureId);
  context.ExecuteCommandBuffer(*commandBuffer);
  CommandBufferPool::Release(commandBuffer);
  // The buffer is back in the pool and may be handed to another user, so this pass must not keep
  // pointing at it.
  commandBuffer = nullptr;
}

addpostprocessingPass::addpostprocessingPass() {
  renderPassEvent = engine::RenderPassEvent::AfterRenderingPostProcessing;
  // The order is fixed by Execute, which uses the index for both size and role: 0 is the copy of
  // the source, 1 to 4 go down in size, 5 to 7 go up again.
  const char* names[8] = {"PRT", "PRT0", "PRT1", "PRT2", "PRT3", "PRT2_up", "PRT1_up", "PRT0_up"};
  for (int i = 0; i < 8; ++i) ids[i] = Shader::PropertyToID(names[i]);
}

// Execute uses the material without a null check when an effect is active, so a valid one must be
// set first.
void addpostprocessingPass::Setup(RenderTargetIdentifier target, std::shared_ptr<engine::Material> material) {
  m_ColorAttachment = target;
  m_Material = std::move(material);
}

void addpostprocessingPass::Execute(engine::ScriptableRenderContext& context, engine::RenderingData& renderingData) {
  m_VignetteColor = engine::VolumeManager::stack().GetComponent<VignetteColor>();
  CustomBloom* bloom = CustomBloom::getInstance();
  CommandBuffer* cmd = CommandBufferPool::Get("postprocessingPass");
  const bool sceneView = renderingData.cameraData.isSceneViewCamera;
  // The vignette values are written before the bloom blits because those draw with the same
  // material. Scene view cameras get neither effect.
  if (m_VignetteColor != nullptr && m_VignetteColor->IsActive() && !sceneView) {
    m_Material->SetColor("_VignettenColor", engine::GammaToLinear(m_VignetteColor->vignettenColor.value));
    m_Material->SetFloat("_VignetteIntensity", m_VignetteColor->vignetteIntensity.value());
    m_Material->SetFloat("_VignetteRoundess", m_VignetteColor->vignetteRoundess.value());
    m_Material->SetFloat("_VignetteSmoothness", m_VignetteColor->vignetteSmoothness.value());
  }
  if (!sceneView && CustomBloom::IsActive() && bloom != nullptr) {
    m_Material->SetFloat("_Threshold", bloom->threshold.value());
    m_Material->SetFloat("_Intensity", bloom->intensity.value());
    m_Material->SetFloat("_BlurRadius", bloom->blurradius.value());
    const int w = renderingData.cameraData.cameraTargetDescriptor.width;
    const int h = renderingData.cameraData.cameraTargetDescriptor.height;
    // For 1920 x 1080 the sizes are full, full, 960 x 540, 480 x 270, 240 x 135, then 480 x 270,
    // 960 x 540 and full again.
    const int sizes[8][2] = {{w, h}, {w, h}, {w / 2, h / 2}, {w / 4, h / 4}, {w / 8, h / 8}, {w / 4, h / 4}, {w / 2, h / 2}, {w, h}};
    for (int i = 0; i < 8; ++i) cmd->GetTemporaryRT(ids[i], sizes[i][0], sizes[i][1], 16);
    auto T = [](int id) { return RenderTargetIdentifier::Temporary(id); };
    const int bloomTex = Shader::PropertyToID("BloomTex");
    // The final blit writes to the colour target, so it reads the picture from this copy instead
    // of from the texture being written.
    cmd->Blit(m_ColorAttachment, T(ids[0]));
    cmd->Blit(T(ids[0]), T(ids[1]), m_Material, 0);
    cmd->Blit(T(ids[1]), T(ids[2]), m_Material, 1);
    cmd->Blit(T(ids[2]), T(ids[3]), m_Material, 1);
    cmd->Blit(T(ids[3]), T(ids[4]), m_Material, 1);
    // The binding is recorded in the buffer, so each blit sees the one set just before it. On the
    // way up BloomTex is the downward texture of the same size as the blit's source: index 4, then
    // 3, then 2.
    cmd->SetGlobalTexture(bloomTex, T(ids[4]));
    cmd->Blit(T(ids[4]), T(ids[5]), m_Material, 2);
    cmd->SetGlobalTexture(bloomTex, T(ids[3]));
    cmd->Blit(T(ids[5]), T(ids[6]), m_Material, 2);
    cmd->SetGlobalTexture(bloomTex, T(ids[2]));
    cmd->Blit(T(ids[6]), T(ids[7]), m_Material, 2);
    // Rebinds BloomTex to the full-size result, which the last blit combines with the untouched
    // copy in index 0.
    cmd->SetGlobalTexture(bloomTex, T(ids[7]));
    cmd->Blit(T(ids[0]), m_ColorAttachment, m_Material, 3);
    for (int id : ids) cmd->ReleaseTemporaryRT(id);
  }
  // Submitted and returned to the pool even when no effect recorded anything, since the buffer is
  // taken on each call.
  context.ExecuteCommandBuffer(*cmd);
  CommandBufferPool::Release(cmd);
}

void BeforResizePassFeature::Create() {
  postPass = std::make_unique<BeforResizePass>();
  // Copied once, so a later change to the feature's renderPassEvent needs another Create to reach
  // the pass.
  postPass->renderPassEvent = renderPassEvent;
  BeforResizePass::ditherTextureId = Shader::PropertyToID("_DitherTexture");
}

void BeforResizePassFeature::AddRenderPasses(engine::ScriptableRenderer& renderer, engine::RenderingData& renderingData) {
  if (renderingData.cameraData.renderType != engine::CameraRenderType::Base || !AllowDynamicResolution::IsActive()) return;
  postPass->Setup(renderingData);
  // The renderer gets a plain pointer; the feature keeps ownership and must outlive the queued
  // pass.
  renderer.EnqueuePass(postPass.get());
}

void ResizePassFeature::Create() {
  postPass = std::make_unique<ResizePass>();
  postPass->renderPassEvent = engine::RenderPassEvent::AfterRendering;
  ResizePass::ditherTextureId = Shader::PropertyToID("_DitherTexture");
}

void ResizePassFeature::AddRenderPasses(engine::ScriptableRenderer& renderer, engine::RenderingData& renderingData) {
  // Must stay the same test as in BeforResizePassFeature, or the copy would read a texture that
  // was not made, or a texture would be made and not released.
  if (renderingData.cameraData.renderType != engine::CameraRenderType::Base || !AllowDynamicResolution::IsActive()) return;
  postPass->ColorAttachment = renderer.cameraColorTarget();
  renderer.EnqueuePass(postPass.get());
}

void addpostprocessingPassFeature::Create() { postPass = std::make_unique<addpostprocessingPass>(); }

void addpostprocessingPassFeature::AddRenderPasses(engine::ScriptableRenderer& renderer, engine::RenderingData& renderingData) {
  engine::Camera* cam = renderingData.cameraData.camera;
  if (cam == nullptr || cam != engine::Camera::main() || shader.empty() ||
      renderingData.cameraData.renderType != engine::CameraRenderType::Base)
    return;
  // Made on first use and kept, so changing the shader name afterwards does not affect an existing
  // material.
  if (!_Material) _Material = std::make_shared<engine::Material>(passTag, shader);
  // The dynamic-resolution switch is read from the volumes each frame rather than through a
  // kept pointer to an instance that blending may replace.
  const RenderTargetIdentifier target = AllowDynamicResolution::IsActive()
                                            ? RenderTargetIdentifier::Temporary(Shader::PropertyToID("_DitherTexture"))
                                            : renderer.cameraColorTarget();
  postPass->Setup(target, _Material);
  renderer.EnqueuePass(postPass.get());
}

namespace PostProcessing {

void RegisterTypes() {
  engine::VolumeManager::Register<AllowDynamicResolution>("AllowDynamicResolution");
  engine::VolumeManager::Register<CustomBloom>("CustomBloom");
  engine::VolumeManager::Register<VignetteColor>("VignetteColor");
  // The registry's default copies are not anyone's current instance.
  AllowDynamicResolution::mInstance = nullptr;
  CustomBloom::mInstance = nullptr;
}

void InstallFeatures(const std::string& shader) {
  engine::RenderPipeline::AddFeature(std::make_shared<BeforResizePassFeature>());
  engine::RenderPipeline::AddFeature(std::make_shared<ResizePassFeature>());
  auto post = std::make_shared<addpostprocessingPassFeature>();
  // Set before the feature is added, because AddRenderPasses queues nothing while the name is
  // empty.
  post->shader = shader;
  engine::RenderPipeline::AddFeature(post);
}

}  // namespace PostProcessing
