#pragma once
// The scriptable render pipeline as state (nothing is drawn): shader globals and property ids,
// render textures, command buffers from a pool that record target and blit commands, temporary
// targets by property id, renderer features that enqueue passes per camera at their events, the
// projector. RenderPipeline::RenderFrame runs in the render stage while features are installed:
// for every enabled base camera (in depth order, then enabling order) and then each live overlay
// camera of its stack, the volume stack is blended, every feature's AddRenderPasses is called,
// and the passes run by event (stable), Configure then Execute.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/math.h"
#include "engine/render/material.h"

namespace engine {

class Camera;

// sRGB to linear per colour channel; alpha unchanged.
Vector4 GammaToLinear(const Vector4& srgb);

struct RenderTextureDescriptor {
  int width = 0;
  int height = 0;
  int depthBufferBits = 0;
  friend bool operator==(const RenderTextureDescriptor&, const RenderTextureDescriptor&) = default;
};

enum class RenderTextureFormat { ARGB32, ARGBHalf, Depth };

class RenderTexture : public Object {
public:
  // Sides outside 1..16384 are refused with an error line and null.
  static std::shared_ptr<RenderTexture> Create(int width, int height, int depth,
                                               RenderTextureFormat format = RenderTextureFormat::ARGB32);
  RenderTexture(int width, int height, int depth, RenderTextureFormat format)
      : Object("RenderTexture"), width_(width), height_(height), depth_(depth), format_(format) {}
  const char* TypeName() const override { return "RenderTexture"; }
  int width() const { return width_; }
  int height() const { return height_; }
  int depth() const { return depth_; }
  RenderTextureFormat format() const { return format_; }

private:
  int width_, height_, depth_;
  RenderTextureFormat format_;
};

// Process-wide shader state.
class Shader {
public:
  // The same id for the same name, for the process.
  static int PropertyToID(std::string_view name);
  static std::string PropertyName(int id);  // "" for an unknown id
  static void SetGlobalFloat(std::string_view name, float value);
  static float GetGlobalFloat(std::string_view name);  // 0 when not set
  // Stored converted to linear colour space (the pipeline renders in linear space).
  static void SetGlobalColor(std::string_view name, const Vector4& srgb);
  static Vector4 GetGlobalColor(std::string_view name);  // linear; 0 when not set
  // A texture by name ("" clears it): a temporary's property name or a texture's name.
  static void SetGlobalTexture(std::string_view name, std::string texture);
  static std::string GetGlobalTexture(std::string_view name);
  static void ResetGlobals();
};

// A render target: a temporary by property id, the current camera's colour target, or a render
// texture.
struct RenderTargetIdentifier {
  enum class Kind { Temporary, CameraTarget, Texture } kind = Kind::CameraTarget;
  int id = 0;
  const RenderTexture* texture = nullptr;
  static RenderTargetIdentifier Temporary(int propertyId) { return {Kind::Temporary, propertyId, nullptr}; }
  static RenderTargetIdentifier CameraTarget() { return {}; }
  static RenderTargetIdentifier Of(const RenderTexture* t) { return {Kind::Texture, 0, t}; }
  friend bool operator==(const RenderTargetIdentifier&, const RenderTargetIdentifier&) = default;
};

class CommandBuffer {
public:
  struct Command {
    enum class Kind { GetTemporary, ReleaseTemporary, SetRenderTarget, ClearRenderTarget, Blit, SetGlobalTexture };
    Kind kind;
    RenderTargetIdentifier a;  // source, or the target
    RenderTargetIdentifier b;  // destination of a blit
    RenderTextureDescriptor desc{};
    std::shared_ptr<Material> material;  // a blit's, may be null
    int pass = -1;                       // the material pass of a blit; -1 all
    int nameId = 0;                      // SetGlobalTexture's property
    Vector4 color{0.0f};
  };
  explicit CommandBuffer(std::string bufferName = {}) : name(std::move(bufferName)) {}
  std::string name;
  void GetTemporaryRT(int id, int width, int height, int depthBufferBits = 0);
  void ReleaseTemporaryRT(int id);
  void SetRenderTarget(RenderTargetIdentifier target);
  void ClearRenderTarget(bool depth, bool color, const Vector4& backgroundColor);
  void Blit(RenderTargetIdentifier source, RenderTargetIdentifier dest, std::shared_ptr<Material> material = nullptr,
            int pass = -1);
  void SetGlobalTexture(int nameId, RenderTargetIdentifier value);
  void Clear() { commands.clear(); }
  std::vector<Command> commands;
};

// Named command buffers, reused: Get takes one from the pool (or makes one), Release gives it
// back cleared. Releasing a buffer that is not out is refused with an error line.
class CommandBufferPool {
public:
  static CommandBuffer* Get(std::string name);
  static void Release(CommandBuffer* buffer);
  static int outstanding();
  static void Reset();
};

// What executing command buffers did in the frame: the live temporaries and every blit.
class ScriptableRenderContext {
public:
  struct BlitRecord {
    std::string buffer;  // the command buffer's name
    std::string source, dest;  // property names, "camera" or the texture's name
    int pass;
    RenderTextureDescriptor sourceSize, destSize;
  };
  // Applies the buffer's commands. A blit, target or release of a temporary that is not
  // allocated is an error line (and the command is dropped).
  void ExecuteCommandBuffer(const CommandBuffer& buffer);
  // Size of a live temporary; none: width 0.
  RenderTextureDescriptor TemporarySize(int id) const;
  const std::map<int, RenderTextureDescriptor>& temporaries() const { return temps_; }
  const std::vector<BlitRecord>& blits() const { return blits_; }
  RenderTargetIdentifier currentTarget() const { return target_; }
  int clears() const { return clears_; }
  // The camera colour target's size in this camera's frame.
  RenderTextureDescriptor cameraTarget{};
  std::string TargetName(const RenderTargetIdentifier& t) const;

private:
  std::map<int, RenderTextureDescriptor> temps_;
  std::vector<BlitRecord> blits_;
  RenderTargetIdentifier target_;
  int clears_ = 0;
};

enum class CameraRenderType { Base, Overlay };

struct CameraData {
  Camera* camera = nullptr;
  CameraRenderType renderType = CameraRenderType::Base;
  RenderTextureDescriptor cameraTargetDescriptor{};
  bool isSceneViewCamera = false;
};

struct RenderingData {
  CameraData cameraData;
};

namespace RenderPassEvent {
inline constexpr int BeforeRenderingOpaques = 250;
inline constexpr int AfterRenderingPostProcessing = 600;
inline constexpr int AfterRendering = 1000;
}  // namespace RenderPassEvent

class ScriptableRenderPass {
public:
  virtual ~ScriptableRenderPass() = default;
  virtual const char* PassName() const = 0;
  int renderPassEvent = RenderPassEvent::AfterRendering;
  // `cmd` is the frame's command buffer of this camera; `cameraTextureDescriptor` its target.
  virtual void Configure(CommandBuffer& cmd, RenderTextureDescriptor& cameraTextureDescriptor) {
    (void)cmd;
    (void)cameraTextureDescriptor;
  }
  virtual void Execute(ScriptableRenderContext& context, RenderingData& renderingData) = 0;
};

class ScriptableRenderer {
public:
  void EnqueuePass(ScriptableRenderPass* pass);
  RenderTargetIdentifier cameraColorTarget() const { return RenderTargetIdentifier::CameraTarget(); }
  const std::vector<ScriptableRenderPass*>& queue() const { return queue_; }

private:
  std::vector<ScriptableRenderPass*> queue_;
};

class ScriptableRendererFeature {
public:
  virtual ~ScriptableRendererFeature() = default;
  virtual void Create() = 0;
  virtual void AddRenderPasses(ScriptableRenderer& renderer, RenderingData& renderingData) = 0;
  bool isActive = true;
};

class RenderPipeline {
public:
  struct PassRecord {
    std::string camera;  // the camera object's name
    std::string pass;
    int event;
  };
  // Calls the feature's Create once and keeps it (null refused).
  static void AddFeature(std::shared_ptr<ScriptableRendererFeature> feature);
  static const std::vector<std::shared_ptr<ScriptableRendererFeature>>& features();
  static void RenderFrame();
  // One camera now (Camera::Render), as in RenderFrame.
  static void RenderCamera(Camera& camera, CameraRenderType type);
  // The passes of the last RenderFrame (or of the cameras rendered since), in order.
  static const std::vector<PassRecord>& lastFrame();
  // The context of the last camera rendered.
  static const ScriptableRenderContext& lastContext();
  // The main camera's target size as its passes left it in the current frame (the screen's
  // when it was not rendered in this frame); the drawn frame and screenshots take this size.
  static int frameWidth();
  static int frameHeight();
  static void Reset();
};

// Projects a material along its forward; state only.
class Projector : public Behaviour {
public:
  Projector() { set_name("Projector"); }
  const char* TypeName() const override { return "Projector"; }
  bool orthographic = true;
  float orthographicSize = 5.0f;
  float fieldOfView = 30.0f;
  float nearClipPlane = 0.1f;
  float farClipPlane = 100.0f;
  std::shared_ptr<Material> material;
};

void RegisterRenderPipelineTypes();

}  // namespace engine
