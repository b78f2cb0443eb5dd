/*
 * Checks how volumes blend their settings for a camera, together with shader globals and command
 * buffers. A test component with one clamped number is registered, placed in the profiles of
 * volumes, and read back from the camera's blended stack after an update. Priority, weight, layer,
 * the override flag and the active flags decide what reaches the stack. Later tests cover the
 * private copy of a profile, values that are not numbers, linear colours and the return of buffers
 * to their pool.
 */
#include "engine/render/volume.h"

#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/render/camera.h"
#include "engine/render/render_pipeline.h"
#include "tests/support/engine_world.h"

namespace engine {
namespace {

class Haze : public VolumeComponent {
public:
  const char* TypeName() const override { return "Haze"; }
  // Copies values and override flags through the copy constructor, with the full type kept.
  std::shared_ptr<VolumeComponent> Clone() const override { return std::make_shared<Haze>(*this); }
  // Built anew on each call, so a clone hands out pointers to its own members; a stored list would
  // be copied along and still point into the original.
  std::vector<std::pair<const char*, VolumeParameter*>> parameters() override {
    return {{"density", &density}, {"tint", &tint}};
  }
  // Default 1, range 0 to 4. The expected values in the blending table rest on these three
  // numbers.
  ClampedFloatParameter density{1.0f, 0.0f, 4.0f};
  ColorParameter tint{Vector4(1.0f)};
};

class VolumeTest : public testsupport::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    VolumeManager::Register<Haze>("Haze");
    cam = GameObject::Create("Main")->AddComponent<Camera>();
  }
  // Each volume gets a profile of its own, so changing one leaves the others alone. The override
  // flag is set apart from the value, because setting a value does not turn it on.
  Volume* MakeVolume(float priority, float weight, float density, bool overriding, int layer = 0) {
    GameObject* go = GameObject::Create("Volume");
    go->set_layer(layer);
    auto* v = go->AddComponent<Volume>();
    v->priority = priority;
    v->weight = weight;
    v->sharedProfile = std::make_shared<VolumeProfile>("p");
    Haze* h = v->sharedProfile->Add<Haze>();
    h->density.set_value(density);
    h->density.overrideState = overriding;
    return v;
  }
  // Updates the camera's stack first, so the value read reflects the volumes as they are now.
  float Blended() {
    VolumeManager::Update(*cam);
    return VolumeManager::StackFor(*cam).GetComponent<Haze>()->density.value();
  }
  Camera* cam = nullptr;
};

TEST_F(VolumeTest, StackBlendsOverridingParametersByPriorityAndWeight) {
  struct Vol {
    float priority, weight, density;
    bool overriding;
    int layer;
  };
  struct Case {
    const char* name;
    std::vector<Vol> volumes;
    float expected;
  };
  // The fields are priority, weight, density, overriding and layer. Half weight goes from the
  // default 1 towards 3: 1 + (3 - 1) * 0.5 = 2. With priorities 5 and 1 the 4 is applied first and
  // the 2 replaces it, although the 2 is listed first. In the stacked case 4 replaces the default,
  // and 4 + (2 - 4) * 0.5 = 3. Density 9 is held at 4.
  const Case cases[] = {
      {"no volume: the default", {}, 1.0f},
      {"not overriding: the default stays", {{0, 1, 3, false, 0}}, 1.0f},
      {"full weight replaces", {{0, 1, 3, true, 0}}, 3.0f},
      {"half weight goes half way", {{0, 0.5f, 3, true, 0}}, 2.0f},
      {"higher priority blends last", {{5, 1, 2, true, 0}, {1, 1, 4, true, 0}}, 2.0f},
      {"then a half weight on top", {{0, 1, 4, true, 0}, {1, 0.5f, 2, true, 0}}, 3.0f},
      {"weight above 1 is 1, value clamped to the range", {{0, 7, 9, true, 0}}, 4.0f},
      {"a layer outside the mask is left out", {{0, 1, 3, true, 4}}, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the volumes of the case before. The camera goes with them, so a new one has to be
    // made before blending.
    testsupport::ResetEngine();
    cam = GameObject::Create("Main")->AddComponent<Camera>();
    // Every layer but 4, the layer the last case puts its volume on.
    cam->cullingMask = ~(1 << 4);
    for (const Vol& v : c.volumes) MakeVolume(v.priority, v.weight, v.density, v.overriding, v.layer);
    EXPECT_FLOAT_EQ(Blended(), c.expected);
    // Blending again starts from the defaults, not from the last result.
    EXPECT_FLOAT_EQ(Blended(), c.expected);
  }
}

TEST_F(VolumeTest, InactiveComponentsAndDisabledVolumesDoNotBlend) {
  Volume* v = MakeVolume(0, 1, 3, true);
  v->sharedProfile->TryGet<Haze>()->active = false;
  EXPECT_FLOAT_EQ(Blended(), 1.0f);
  v->sharedProfile->TryGet<Haze>()->active = true;
  v->set_enabled(false);
  EXPECT_FLOAT_EQ(Blended(), 1.0f);
  // The argument is a mask of layers: the volume sits on layer 0, so bit value 1 finds it when
  // enabled and 2 does not.
  EXPECT_FALSE(VolumeManager::AnyActive<Haze>(1));
  v->set_enabled(true);
  EXPECT_TRUE(VolumeManager::AnyActive<Haze>(1));
  EXPECT_FALSE(VolumeManager::AnyActive<Haze>(2));
}

TEST_F(VolumeTest, OwnProfileIsALazyCopyThatLeavesTheSharedOneAlone) {
  Volume* v = MakeVolume(0, 1, 3, true);
  VolumeProfile* shared = v->sharedProfile.get();
  EXPECT_FALSE(v->HasInstantiatedProfile());
  // Reading through profileRef makes no copy; the first call of profile() below does.
  EXPECT_EQ(v->profileRef(), shared);
  VolumeProfile* own = v->profile();
  ASSERT_NE(own, shared);
  EXPECT_EQ(own->name(), "p (Instance)");
  own->TryGet<Haze>()->density.set_value(0.5f);
  EXPECT_FLOAT_EQ(shared->TryGet<Haze>()->density.value(), 3.0f);
  EXPECT_FLOAT_EQ(Blended(), 0.5f);
  // The copy is made once: later calls return the same one, so edits are kept.
  EXPECT_EQ(v->profile(), own);
  v->set_profile(nullptr);  // back to the shared profile
  EXPECT_FLOAT_EQ(Blended(), 3.0f);
}

TEST_F(VolumeTest, ClampedParametersRefuseWhatIsNotANumber) {
  ClampedFloatParameter p(0.5f, 0.0f, 1.0f);
  p.set_value(2.0f);
  EXPECT_FLOAT_EQ(p.value(), 1.0f);
  // Comparisons with NaN are false, so a plain range check could let it through. The value stays
  // at the 1 it was clamped to before.
  p.set_value(std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(p.value(), 1.0f);
  EXPECT_FALSE(p.overrideState);
}

TEST_F(VolumeTest, ColoursGoToShaderGlobalsInLinearSpace) {
  // Only the colour channels are converted: 0.5 in sRGB is ((0.5 + 0.055) / 1.055)^2.4, about
  // 0.214, while the ends 0 and 1 stay put and alpha keeps its 0.5.
  Shader::SetGlobalColor("c", Vector4(0.5f, 1.0f, 0.0f, 0.5f));
  const Vector4 lin = Shader::GetGlobalColor("c");
  EXPECT_NEAR(lin.x, 0.214f, 1e-3f);
  EXPECT_FLOAT_EQ(lin.y, 1.0f);
  EXPECT_FLOAT_EQ(lin.z, 0.0f);
  EXPECT_FLOAT_EQ(lin.w, 0.5f);
  EXPECT_EQ(Shader::PropertyToID("_X"), Shader::PropertyToID("_X"));
  EXPECT_NE(Shader::PropertyToID("_X"), Shader::PropertyToID("_Y"));
}

TEST_F(VolumeTest, CommandBuffersComeBackToThePoolAndStrayTemporariesAreRefused) {
  CommandBuffer* a = CommandBufferPool::Get("one");
  EXPECT_EQ(CommandBufferPool::outstanding(), 1);
  const int t = Shader::PropertyToID("_T");
  // Names a temporary target that this buffer never allocates, so the blit has no valid source.
  a->Blit(RenderTargetIdentifier::Temporary(t), RenderTargetIdentifier::CameraTarget());
  ScriptableRenderContext ctx;
  ctx.ExecuteCommandBuffer(*a);  // not allocated: dropped with an error line
  EXPECT_TRUE(ctx.blits().empty());
  CommandBufferPool::Release(a);
  CommandBufferPool::Release(a);  // twice: refused
  EXPECT_EQ(CommandBufferPool::outstanding(), 0);
  CommandBuffer* b = CommandBufferPool::Get("two");
  // A buffer taken after a release must carry neither the old commands nor the old name.
  EXPECT_TRUE(b->commands.empty());
  EXPECT_EQ(b->name, "two");
  CommandBufferPool::Release(b);
}

}  // namespace
}  // namespace engine
