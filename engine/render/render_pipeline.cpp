/*
 * Turns the installed features into a record of passes, blits and target sizes, frame by frame,
 * without touching pixels. RenderFrame picks the cameras and hands each to RenderCamera, which
 * lets the features queue passes, sorts them and runs them one by one. Passes write commands into
 * a pooled CommandBuffer, and nothing takes effect until ExecuteCommandBuffer replays them into
 * the camera's context. Shader globals, the pool and the pipeline record are process-wide statics
 * built on first use, and RenderPipeline::Reset empties them all except the property ids.
 */
#include "engine/render/render_pipeline.h"

#include <algorithm>
#include <cmath>

#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/render/volume.h"

namespace engine {

namespace {

// The sRGB curve: a straight line near black, a power above it. 0.5 gives (0.555 / 1.055)^2.4,
// about 0.214. Negative input takes the straight branch, so pow never gets a negative base; values
// above 1 are not clamped.
float ChannelToLinear(float c) {
  if (c <= 0.04045f) return c / 12.92f;
  return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// ids and names grow together: the name with id n is names[n - 1]. The std::less<> comparators let
// a string_view be looked up without building a string.
struct ShaderState {
  std::map<std::string, int, std::less<>> ids;
  std::vector<std::string> names;
  std::map<std::string, float, std::less<>> floats;
  std::map<std::string, Vector4, std::less<>> colors;
  std::map<std::string, std::string, std::less<>> textures;
};
ShaderState& S() {
  static ShaderState s;
  return s;
}

// A buffer is owned by exactly one of the two lists. Moving its unique_ptr between them leaves its
// address unchanged, so the raw pointer from Get stays good while the vectors grow.
struct PoolState {
  std::vector<std::unique_ptr<CommandBuffer>> free;
  std::vector<std::unique_ptr<CommandBuffer>> out;
};
PoolState& Pool() {
  static PoolState p;
  return p;
}

struct PipelineState {
  std::vector<std::shared_ptr<ScriptableRendererFeature>> features;
  std::vector<RenderPipeline::PassRecord> frame;
  // -1 stands for no frame recorded yet, here and in mainFrame.
  int frameCount = -1;
  ScriptableRenderContext last;
  int mainFrame = -1;
  RenderTextureDescriptor mainTarget{};
};
PipelineState& P() {
  static PipelineState p;
  return p;
}

// Lets a camera rendered outside RenderFrame join the right list: in the same frame its passes are
// appended, in a later frame the old records go first. RenderFrame sets frameCount itself, so its
// own cameras do not wipe each other's records.
void BeginFrameRecord() {
  PipelineState& p = P();
  if (p.frameCount != Time::frameCount()) {
    p.frame.clear();
    p.frameCount = Time::frameCount();
  }
}

}  // namespace

Vector4 GammaToLinear(const Vector4& c) {
  return {ChannelToLinear(c.x), ChannelToLinear(c.y), ChannelToLinear(c.z), c.w};
}

std::shared_ptr<RenderTexture> RenderTexture::Create(int width, int height, int depth, RenderTextureFormat format) {
  if (width < 1 || height < 1 || width > 16384 || height > 16384) {
    Debug::LogError("RenderTexture: " + std::to_string(width) + " x " + std::to_string(height) +
                    " is not a texture size (1 to 16384 a side)");
    return nullptr;
  }
  return std::make_shared<RenderTexture>(width, height, depth, format);
}

int Shader::PropertyToID(std::string_view name) {
  ShaderState& s = S();
  auto it = s.ids.find(name);
  if (it != s.ids.end()) return it->second;
  // Ids start at 1, so 0 is never a valid one. With two names held the next id is 3, and the name
  // lands in names[2].
  const int id = static_cast<int>(s.names.size()) + 1;
  s.names.emplace_back(name);
  s.ids.emplace(std::string(name), id);
  return id;
}

std::string Shader::PropertyName(int id) {
  const ShaderState& s = S();
  return id >= 1 && id <= static_cast<int>(s.names.size()) ? s.names[static_cast<std::size_t>(id - 1)] : std::string();
}

void Shader::SetGlobalFloat(std::string_view name, float value) { S().floats.insert_or_assign(std::string(name), value); }
float Shader::GetGlobalFloat(std::string_view name) {
  auto it = S().floats.find(name);
  return it != S().floats.end() ? it->second : 0.0f;
}
void Shader::SetGlobalColor(std::string_view name, const Vector4& srgb) {
  S().colors.insert_or_assign(std::string(name), GammaToLinear(srgb));
}
Vector4 Shader::GetGlobalColor(std::string_view name) {
  auto it = S().colors.find(name);
  return it != S().colors.end() ? it->second : Vector4(0.0f);
}
// An empty texture name is stored, not erased; reading it back looks the same as a name that was
// never set.
void Shader::SetGlobalTexture(std::string_view name, std::string texture) {
  S().textures.insert_or_assign(std::string(name), std::move(texture));
}
std::string Shader::GetGlobalTexture(std::string_view name) {
  auto it = S().textures.find(name);
  return it != S().textures.end() ? it->second : std::string();
}
void Shader::ResetGlobals() {
  // Property ids stay: passes keep them in class-wide fields for the process.
  S().floats.clear();
  S().colors.clear();
  S().textures.clear();
}

void CommandBuffer::GetTemporaryRT(int id, int width, int height, int depthBufferBits) {
  Command c{Command::Kind::GetTemporary, RenderTargetIdentifier::Temporary(id), {}, {width, height, depthBufferBits}, nullptr, -1, 0, Vector4(0.0f)};
  commands.push_back(std::move(c));
}
void CommandBuffer::ReleaseTemporaryRT(int id) {
  commands.push_back({Command::Kind::ReleaseTemporary, RenderTargetIdentifier::Temporary(id), {}, {}, nullptr, -1, 0, Vector4(0.0f)});
}
void CommandBuffer::SetRenderTarget(RenderTargetIdentifier target) {
  commands.push_back({Command::Kind::SetRenderTarget, target, {}, {}, nullptr, -1, 0, Vector4(0.0f)});
}
// Command has no fields for the two flags, so depth travels in desc.depthBufferBits and colour in
// pass, each as 1 or 0.
void CommandBuffer::ClearRenderTarget(bool depth, bool color, const Vector4& backgroundColor) {
  Command c{Command::Kind::ClearRenderTarget, {}, {}, {}, nullptr, -1, 0, backgroundColor};
  c.desc.depthBufferBits = depth ? 1 : 0;
  c.pass = color ? 1 : 0;
  commands.push_back(std::move(c));
}
void CommandBuffer::Blit(RenderTargetIdentifier source, RenderTargetIdentifier dest, std::shared_ptr<Material> material,
                         int pass) {
  // The command shares ownership of the material, which therefore lives at least until the buffer
  // is cleared.
  commands.push_back({Command::Kind::Blit, source, dest, {}, std::move(material), pass, 0, Vector4(0.0f)});
}
void CommandBuffer::SetGlobalTexture(int nameId, RenderTargetIdentifier value) {
  commands.push_back({Command::Kind::SetGlobalTexture, value, {}, {}, nullptr, -1, nameId, Vector4(0.0f)});
}

// The pool keeps ownership: callers must hand the pointer back through Release, not delete it, and
// stop using it then, since the next Get may give the same buffer to someone else.
CommandBuffer* CommandBufferPool::Get(std::string name) {
  PoolState& p = Pool();
  std::unique_ptr<CommandBuffer> b;
  if (p.free.empty()) {
    b = std::make_unique<CommandBuffer>();
  } else {
    b = std::move(p.free.back());
    p.free.pop_back();
  }
  b->name = std::move(name);
  b->Clear();
  p.out.push_back(std::move(b));
  return p.out.back().get();
}

void CommandBufferPool::Release(CommandBuffer* buffer) {
  PoolState& p = Pool();
  auto it = std::find_if(p.out.begin(), p.out.end(), [buffer](const auto& b) { return b.get() == buffer; });
  if (it == p.out.end()) {
    Debug::LogError("CommandBufferPool.Release: the buffer is not from the pool or was released already");
    return;
  }
  (*it)->Clear();
  p.free.push_back(std::move(*it));
  // The slot holds only an empty pointer after the move, so it has to go for outstanding() to stay
  // right.
  p.out.erase(it);
}

int CommandBufferPool::outstanding() { return static_cast<int>(Pool().out.size()); }
// Destroys buffers that are still handed out as well, so no pointer from Get may be used
// afterwards.
void CommandBufferPool::Reset() {
  Pool().out.clear();
  Pool().free.clear();
}

std::string ScriptableRenderContext::TargetName(const RenderTargetIdentifier& t) const {
  switch (t.kind) {
    case RenderTargetIdentifier::Kind::CameraTarget: return "camera";
    case RenderTargetIdentifier::Kind::Texture: return t.texture != nullptr ? t.texture->name() : std::string();
    case RenderTargetIdentifier::Kind::Temporary: return Shader::PropertyName(t.id);
  }
  return {};
}

RenderTextureDescriptor ScriptableRenderContext::TemporarySize(int id) const {
  auto it = temps_.find(id);
  return it != temps_.end() ? it->second : RenderTextureDescriptor{};
}

// Replays commands in order, checking each temporary against what is allocated at that moment. Get
// 3, blit camera to 3, release 3 records one blit; another blit to 3 after that is dropped.
// Temporaries stay in the context between calls, so a later pass of the same camera can use one an
// earlier pass allocated.
void ScriptableRenderContext::ExecuteCommandBuffer(const CommandBuffer& buffer) {
  auto live = [this, &buffer](const RenderTargetIdentifier& t, const char* what) {
    if (t.kind != RenderTargetIdentifier::Kind::Temporary || temps_.count(t.id) != 0) return true;
    Debug::LogError("CommandBuffer \"" + buffer.name + "\": " + what + " of the temporary \"" + Shader::PropertyName(t.id) +
                    "\", which is not allocated: dropped");
    return false;
  };
  auto size = [this](const RenderTargetIdentifier& t) {
    if (t.kind == RenderTargetIdentifier::Kind::Temporary) return TemporarySize(t.id);
    if (t.kind == RenderTargetIdentifier::Kind::Texture && t.texture != nullptr)
      return RenderTextureDescriptor{t.texture->width(), t.texture->height(), t.texture->depth()};
    return cameraTarget;
  };
  using K = CommandBuffer::Command::Kind;
  for (const auto& c : buffer.commands) {
    switch (c.kind) {
      // Asking again for a live id replaces its size.
      case K::GetTemporary: temps_[c.a.id] = c.desc; break;
      case K::ReleaseTemporary:
        if (live(c.a, "release")) temps_.erase(c.a.id);
        break;
      case K::SetRenderTarget:
        if (live(c.a, "target")) target_ = c.a;
        break;
      case K::ClearRenderTarget: ++clears_; break;
      case K::Blit:
        // The && stops at the first missing end, so a dropped blit logs one error. Names and sizes
        // are copied into the record, which stays true after the temporaries are released.
        if (live(c.a, "blit") && live(c.b, "blit"))
          blits_.push_back({buffer.name, TargetName(c.a), TargetName(c.b), c.pass, size(c.a), size(c.b)});
        break;
      case K::SetGlobalTexture:
        // Only the target's name is stored, and in the process-wide globals, so it outlives this
        // context.
        if (live(c.a, "global texture")) Shader::SetGlobalTexture(Shader::PropertyName(c.nameId), TargetName(c.a));
        break;
    }
  }
}

// The queue does not own the pass: whoever enqueues it must keep it alive until RenderCamera has
// run it.
void ScriptableRenderer::EnqueuePass(ScriptableRenderPass* pass) {
  if (pass != nullptr) queue_.push_back(pass);
}

void RenderPipeline::AddFeature(std::shared_ptr<ScriptableRendererFeature> feature) {
  if (!feature) {
    Debug::LogError("RenderPipeline.AddFeature: no feature");
    return;
  }
  // Create runs before the feature is listed, and must come before the move below, which empties
  // the pointer.
  feature->Create();
  P().features.push_back(std::move(feature));
}

const std::vector<std::shared_ptr<ScriptableRendererFeature>>& RenderPipeline::features() { return P().features; }

void RenderPipeline::RenderCamera(Camera& camera, CameraRenderType type) {
  PipelineState& p = P();
  BeginFrameRecord();
  VolumeManager::Update(camera);
  RenderingData data;
  data.cameraData.camera = &camera;
  data.cameraData.renderType = type;
  if (camera.targetTexture)
    data.cameraData.cameraTargetDescriptor = {camera.targetTexture->width(), camera.targetTexture->height(),
                                              camera.targetTexture->depth()};
  else
    data.cameraData.cameraTargetDescriptor = {Screen::width(), Screen::height(), 24};
  ScriptableRenderer renderer;
  // Features may be added by a feature's own call; walk the ones present now.
  const auto features = p.features;
  // The copied shared pointers also keep the features, and passes held inside them, alive until
  // this method returns.
  for (const auto& f : features)
    if (f->isActive) f->AddRenderPasses(renderer, data);
  std::vector<ScriptableRenderPass*> passes = renderer.queue();
  // Events 600, 250, 600 run as 250, 600, 600, with the two equal ones in the order they were
  // enqueued.
  std::stable_sort(passes.begin(), passes.end(),
                   [](const ScriptableRenderPass* a, const ScriptableRenderPass* b) { return a->renderPassEvent < b->renderPassEvent; });
  CommandBuffer* cmd = CommandBufferPool::Get("Render Camera");
  ScriptableRenderContext context;
  // Must be set before any buffer is executed, because blit records take the camera's size from
  // it.
  context.cameraTarget = data.cameraData.cameraTargetDescriptor;
  const std::string cameraName = camera.gameObject() != nullptr ? camera.gameObject()->name() : camera.name();
  for (ScriptableRenderPass* pass : passes) {
    // The descriptor goes by reference: a pass that sets its width to 640 changes it for the
    // passes after it and, on the main camera, for frameWidth.
    pass->Configure(*cmd, data.cameraData.cameraTargetDescriptor);
    pass->Execute(context, data);
    context.ExecuteCommandBuffer(*cmd);
    // All passes of the camera share this buffer; without the clear the next pass would replay
    // these commands too.
    cmd->Clear();
    p.frame.push_back({cameraName, pass->PassName(), pass->renderPassEvent});
  }
  CommandBufferPool::Release(cmd);
  // Read only after the loop, so that size changes made by the passes are included.
  if (&camera == Camera::main()) {
    p.mainFrame = Time::frameCount();
    p.mainTarget = data.cameraData.cameraTargetDescriptor;
  }
  p.last = std::move(context);
}

void RenderPipeline::RenderFrame() {
  PipelineState& p = P();
  // Cleared before the early return below, so lastFrame is empty, not stale, when no features are
  // installed.
  p.frame.clear();
  p.frameCount = Time::frameCount();
  if (p.features.empty()) return;
  std::vector<Camera*> cams;
  // Overlay cameras are reached only through a base camera's stack, and cameras with a target
  // texture are left to direct RenderCamera calls.
  for (Camera* c : Camera::allCameras())
    if (!c->IsDestroyed() && c->isActiveAndEnabled() && c->renderType == CameraRenderType::Base && !c->targetTexture)
      cams.push_back(c);
  std::stable_sort(cams.begin(), cams.end(), [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
  for (Camera* base : cams) {
    RenderCamera(*base, CameraRenderType::Base);
    // Walks a copy, so a pass may change the camera's stack while it is being rendered.
    const auto stack = base->cameraStack;
    for (const Handle<Camera>& h : stack) {
      Camera* o = h.get();
      // Checked just before each overlay's turn, as passes run earlier in the frame may have
      // disabled or destroyed it.
      if (o != nullptr && !o->IsDestroyed() && o->isActiveAndEnabled() && o->renderType == CameraRenderType::Overlay)
        RenderCamera(*o, CameraRenderType::Overlay);
    }
  }
}

const std::vector<RenderPipeline::PassRecord>& RenderPipeline::lastFrame() { return P().frame; }
const ScriptableRenderContext& RenderPipeline::lastContext() { return P().last; }

// If the main camera rendered 640 wide in frame 12, this gives 640 during frame 12 and the
// screen's width from frame 13 until that camera renders again. A recorded width of 0 also falls
// back to the screen.
int RenderPipeline::frameWidth() {
  const PipelineState& p = P();
  return p.mainFrame == Time::frameCount() && p.mainTarget.width > 0 ? p.mainTarget.width : Screen::width();
}
int RenderPipeline::frameHeight() {
  const PipelineState& p = P();
  return p.mainFrame == Time::frameCount() && p.mainTarget.height > 0 ? p.mainTarget.height : Screen::height();
}

void RenderPipeline::Reset() {
  PipelineState& p = P();
  p.features.clear();
  p.frame.clear();
  p.frameCount = -1;
  p.last = ScriptableRenderContext();
  p.mainFrame = -1;
  p.mainTarget = {};
  CommandBufferPool::Reset();
  Shader::ResetGlobals();
}

// The strings are independent of the C++ names: renaming a member does not change the name it is
// registered under.
void RegisterRenderPipelineTypes() {
  ComponentRegistry::Register<Projector>("Projector")
      .Field("orthographic", &Projector::orthographic)
      .Field("orthographicSize", &Projector::orthographicSize)
      .Field("fieldOfView", &Projector::fieldOfView)
      .Field("material", &Projector::material);
  ComponentRegistry::Register<Volume>("Volume")
      .Field("isGlobal", &Volume::isGlobal)
      .Field("weight", &Volume::weight)
      .Field("priority", &Volume::priority)
      .Field("sharedProfile", &Volume::sharedProfile);
  RegisterVolumeProfileAssetType();
}

}  // namespace engine
