// Dynamic resolution and post-processing passes, the quality probe and the scene look.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/FightManager.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/script_error.h"
#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "engine/render/raster.h"
#include "engine/render/render_pipeline.h"
#include "engine/render/screen_capture.h"
#include "engine/render/volume.h"
#include "presentation/CameraCtrl.h"
#include "presentation/PostProcessing.h"
#include "presentation/SceneLook.h"
#include "tests/support/game_world.h"

namespace {

using engine::GameObject;
using engine::RenderPipeline;
using Quendar::AllowDynamicResolution;

// The rig "CameraRoot" with the main camera "Camera" (and a Fog) below it, the director, the
// three features, and a scene volume whose shared profile holds the three components.
class LookTest : public testsupport::WorldTest {
protected:
  // Builds the scene the tests share and fixes the screen at 1280 x 720. The features must be
  // installed before a frame is stepped for their passes to appear in it, and their order matters
  // too, as one test takes the third by index.
  void SetUp() override {
    WorldTest::SetUp();
    GameObject* root = GameObject::Create("CameraRoot");
    GameObject* eye = GameObject::Create("Camera");
    eye->set_tag("MainCamera");
    eye->transform()->SetParent(root->transform(), false);
    camera = eye->AddComponent<engine::Camera>();
    fog = eye->AddComponent<Fog>();
    rig = root->AddComponent<CameraCtrl>();
    fm = FightManager::GetInstance();
    PostProcessing::InstallFeatures("shader/PostProcessing");

    shared = std::make_shared<engine::VolumeProfile>("Battle");
    dyn = shared->Add<AllowDynamicResolution>();
    bloom = shared->Add<CustomBloom>();
    bloom->intensity.set_value(2.0f);
    bloom->intensity.overrideState = true;
    vignette = shared->Add<VignetteColor>();
    volume = GameObject::Create("Volume")->AddComponent<engine::Volume>();
    // The volume starts on the shared asset and gets a profile of its own only when something asks
    // to change it. dyn, bloom and vignette keep pointing into the asset, so tests use them to
    // show that it was left alone and volume->profile() to see the changed copy.
    volume->sharedProfile = shared;
    engine::Screen::SetResolution(1280, 720);
  }
  static void Frames(int n, float dt = 0.1f) {
    for (int i = 0; i < n; ++i) engine::FrameDriver::Step(dt);
  }
  // Gives "pass@event" in the order the passes were recorded, so comparing the list checks both
  // which passes ran and their sequence. A camera without passes gives an empty list.
  std::vector<std::string> Passes(const std::string& cameraName) const {
    std::vector<std::string> out;
    for (const auto& p : RenderPipeline::lastFrame())
      if (p.camera == cameraName) out.push_back(p.pass + "@" + std::to_string(p.event));
    return out;
  }
  // The blits of the main camera's last rendering from buffer `buffer`.
  std::vector<engine::ScriptableRenderContext::BlitRecord> Blits(const std::string& buffer) const {
    std::vector<engine::ScriptableRenderContext::BlitRecord> out;
    for (const auto& b : RenderPipeline::lastContext().blits())
      if (b.buffer == buffer) out.push_back(b);
    return out;
  }
  engine::Camera* camera = nullptr;
  Fog* fog = nullptr;
  CameraCtrl* rig = nullptr;
  FightManager* fm = nullptr;
  std::shared_ptr<engine::VolumeProfile> shared;
  AllowDynamicResolution* dyn = nullptr;
  CustomBloom* bloom = nullptr;
  VignetteColor* vignette = nullptr;
  engine::Volume* volume = nullptr;
};

TEST_F(LookTest, RenderScaleSizesTheDitherTargetAndTheScreenshot) {
  struct Case {
    int w, h;
    float scale;
    int sw, sh;
  };
  // Sizes are cut to whole pixels: 1001 * 0.75 = 750.75 becomes 750. A scale below 0.1 is raised
  // to 0.1, so 0.05 on 800 x 600 gives 80 x 60 and not 40 x 30.
  const Case cases[] = {{1280, 720, 0.5f, 640, 360}, {1001, 600, 0.75f, 750, 450}, {800, 600, 0.05f, 80, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    engine::Screen::SetResolution(c.w, c.h);
    FightManagerLook::SetResolution(*fm, c.scale);
    Frames(1);
    const auto copies = Blits("BlitCopy");
    // Fatal on a mismatch, because the checks below index copies[0].
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].source, "_DitherTexture");
    EXPECT_EQ(copies[0].dest, "camera");
    EXPECT_EQ(copies[0].sourceSize.width, c.sw);
    EXPECT_EQ(copies[0].sourceSize.height, c.sh);
    EXPECT_EQ(copies[0].destSize.width, c.w);
    // The frame the screenshot reads is the scaled one.
    EXPECT_EQ(engine::ScreenCapture::ReadRegion(0, 0, c.w, c.h), nullptr);
    // A region larger than the scaled frame gives null, while one of exactly its size gives an
    // image. Callers must therefore ask for the scaled size, not the screen size.
    auto shot = engine::ScreenCapture::ReadRegion(0, 0, c.sw, c.sh);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->width(), c.sw);
    EXPECT_TRUE(RenderPipeline::lastContext().temporaries().empty());
  }
  // After three rendered frames each command buffer taken from the pool has been given back.
  EXPECT_EQ(engine::CommandBufferPool::outstanding(), 0);
  // The shared profile asset never saw the script's scale.
  EXPECT_FLOAT_EQ(dyn->ScaleFactor.value(), 1.0f);
}

TEST_F(LookTest, PassesByCameraKind) {
  GameObject* ui = GameObject::Create("Stage Camera");
  ui->AddComponent<engine::Camera>();
  GameObject* second = GameObject::Create("Second");
  // The greater depth puts this camera after the main one. It is a base camera of its own, which
  // gets the two resize passes but not the post-processing pass.
  second->AddComponent<engine::Camera>()->depth = 1;
  FightManagerLook::ShowUICamera(*fm);
  FightManagerLook::ShowUICamera(*fm);
  ASSERT_EQ(camera->cameraStack.size(), 1u);  // stacked once, however often it is asked
  Frames(1);
  EXPECT_EQ(Passes("Camera"), (std::vector<std::string>{"BeforResizePass@250", "addpostprocessingPass@600", "ResizePass@1000"}));
  EXPECT_EQ(Passes("Second"), (std::vector<std::string>{"BeforResizePass@250", "ResizePass@1000"}));
  EXPECT_TRUE(Passes("Stage Camera").empty());
  // The overlay renders after its base camera.
  EXPECT_EQ(RenderPipeline::lastFrame().size(), 5u);

  // This changes the asset itself, and it takes effect because the volume has no copy of its own
  // here. Both resize passes go together, which leaves "Second" with nothing.
  shared->TryGet<AllowDynamicResolution>()->active = false;
  Frames(1);
  EXPECT_EQ(Passes("Camera"), (std::vector<std::string>{"addpostprocessingPass@600"}));
  EXPECT_TRUE(Passes("Second").empty());
}

TEST_F(LookTest, BloomTemporariesHalveAndTheCompositeGoesBackToTheTarget) {
  // Without the resize passes the chain reads the camera at its full 100 x 60, which keeps the
  // expected sizes simple.
  dyn->active = false;
  engine::Screen::SetResolution(100, 60);
  Frames(1);
  const auto blits = Blits("postprocessingPass");
  // One copy, one pass 0, three steps down, three steps up and one composite make 9. It is fatal
  // because the loop below indexes want by the number of blits.
  ASSERT_EQ(blits.size(), 9u);
  struct Expect {
    const char* source;
    const char* dest;
    int pass, w, h;
  };
  // Each step down halves with integer division: 100 x 60, 50 x 30, 25 x 15, then 12 x 7. The way
  // up takes the sizes of the levels it passed, so 12 x 7 goes to 25 x 15 and not to 24 x 14. The
  // composite reads the first copy, "PRT", since a target can't be read while it is written.
  const Expect want[] = {{"camera", "PRT", -1, 100, 60},    {"PRT", "PRT0", 0, 100, 60},     {"PRT0", "PRT1", 1, 50, 30},
                         {"PRT1", "PRT2", 1, 25, 15},       {"PRT2", "PRT3", 1, 12, 7},      {"PRT3", "PRT2_up", 2, 25, 15},
                         {"PRT2_up", "PRT1_up", 2, 50, 30}, {"PRT1_up", "PRT0_up", 2, 100, 60}, {"PRT", "camera", 3, 100, 60}};
  for (std::size_t i = 0; i < blits.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(blits[i].source, want[i].source);
    EXPECT_EQ(blits[i].dest, want[i].dest);
    EXPECT_EQ(blits[i].pass, want[i].pass);
    EXPECT_EQ(blits[i].destSize.width, want[i].w);
    EXPECT_EQ(blits[i].destSize.height, want[i].h);
  }
  // The global keeps the name of the last step up, which the composite needs as its bloom input;
  // the temporaries themselves are released by the end of the frame.
  EXPECT_EQ(engine::Shader::GetGlobalTexture("BloomTex"), "PRT0_up");
  EXPECT_TRUE(RenderPipeline::lastContext().temporaries().empty());
}

TEST_F(LookTest, EnablePostSwitchesTheVolumesOwnBloomAndNotTheSharedAsset) {
  FightManagerLook::EnablePost(*fm, false);
  // Switching bloom off gives the volume its own profile and changes only that one. Writing to the
  // asset would carry the setting over to whatever else uses it.
  EXPECT_TRUE(bloom->active);
  ASSERT_TRUE(volume->HasInstantiatedProfile());
  EXPECT_FALSE(volume->profile()->TryGet<CustomBloom>()->active);
  EXPECT_FALSE(CustomBloom::IsActive());
  Frames(1);
  EXPECT_TRUE(Blits("postprocessingPass").empty());  // no bloom: nothing drawn, no vignette either
  FightManagerLook::EnablePost(*fm, true);
  Frames(1);
  EXPECT_EQ(Blits("postprocessingPass").size(), 9u);
  // A float that was not set on a material reads as 0, so a nonzero "_Intensity" on the feature's
  // material must have been written there.
  EXPECT_FLOAT_EQ(engine::Material::CreateInstance(*std::make_shared<engine::Material>("m"))->GetFloat("_Intensity"), 0.0f);
}

TEST_F(LookTest, TheWarningVignetteReachesThePostProcessingPass) {
  // The warning strength is held between 0 and 3: 5 reaches the material as 3, and -1 as 0.
  FightManagerLook::SetFullSceneWarning(*fm, 5.0f);
  Frames(1);
  // Index 2 relies on the order in which InstallFeatures adds the features. If that order changes,
  // the cast gives null and the test stops here.
  auto* feature = dynamic_cast<addpostprocessingPassFeature*>(RenderPipeline::features()[2].get());
  ASSERT_NE(feature, nullptr);
  ASSERT_NE(feature->_Material, nullptr);
  EXPECT_FLOAT_EQ(feature->_Material->GetFloat("_VignetteIntensity"), 3.0f);
  EXPECT_FLOAT_EQ(feature->_Material->GetFloat("_Intensity"), 2.0f);
  EXPECT_FLOAT_EQ(vignette->vignetteIntensity.value(), 0.0f);  // the shared asset is untouched
  FightManagerLook::SetFullSceneWarning(*fm, -1.0f);
  Frames(1);
  EXPECT_FLOAT_EQ(feature->_Material->GetFloat("_VignetteIntensity"), 0.0f);
}

TEST_F(LookTest, ProbePicksTheTierOfTheAverageFrameRate) {
  // The bands meet at 32 and that rate goes to the first one, so an upper bound belongs to its
  // band.
  const std::string tiers =
      R"([{"fps_l": 0, "fps_u": 32, "resolution": 0.7, "post": 0, "shadow": 0, "isSelect": false},
          {"fps_l": 32, "fps_u": 100, "resolution": 1, "post": 1, "shadow": 1, "isSelect": true}])";
  struct Case {
    const char* name;
    float dt;
    bool shadows, bloomOn;
    float scale;
  };
  // Frame times that are exact in binary, so the rate is exactly 16, 32 or 64.
  const Case cases[] = {{"rate 64: the second tier", 1.0f / 64, true, true, 1.0f},
                        {"rate exactly 32: the first tier", 1.0f / 32, false, false, 0.7f},
                        {"rate 16: the first tier", 1.0f / 16, false, false, 0.7f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Frames per second, 64, 32 or 16, used below to count the probe's advances.
    const int ps = static_cast<int>(1.0f / c.dt);
    Frames(1, c.dt);  // the probe's first advance, at its start, sees this frame's time
    // Shadows start as the opposite of the expected result, and dropping the volume's own profile
    // brings back the shared one. A change by the probe is then visible in both.
    camera->renderShadows = !c.shadows;
    volume->set_profile(nullptr);
    rig->StartCoroutine(FightManagerLook::Setting(*fm, tiers));  // advance 1
    // With the advance made by StartCoroutine this comes to ps - 1 advances: at rate 64 that is
    // 63/64 s, just short of the first second.
    Frames(ps - 2, c.dt);  // the first second applies nothing
    EXPECT_EQ(camera->renderShadows, !c.shadows);
    EXPECT_FALSE(volume->HasInstantiatedProfile());
    Frames(1, c.dt);  // advance ps: 1 s
    EXPECT_EQ(camera->renderShadows, c.shadows);
    EXPECT_EQ(volume->profile()->TryGet<CustomBloom>()->active, c.bloomOn);
    EXPECT_FLOAT_EQ(AllowDynamicResolution::getInstance()->ScaleFactor.value(), c.scale);
    // Every frame applies it again, the last one just before 20 s included; then it ends.
    Frames(20 * ps - 1 - ps, c.dt);
    camera->renderShadows = !c.shadows;
    Frames(1, c.dt);
    EXPECT_EQ(camera->renderShadows, c.shadows);
    camera->renderShadows = !c.shadows;
    Frames(1, c.dt);
    EXPECT_EQ(camera->renderShadows, !c.shadows);
    EXPECT_EQ(rig->RunningRoutineCount(), 0u);
  }
}

TEST_F(LookTest, ProbeEdgeTiers) {
  // A zero resolution switches dynamic resolution off and clamps the scale to 0.1; a rate in no
  // band changes nothing.
  rig->StartCoroutine(FightManagerLook::Setting(*fm, R"([{"fps_l": 0, "fps_u": 100, "resolution": 0, "post": 1, "shadow": 1}])"));
  // Twelve frames of 0.1 s pass the first second at a rate of 10, which lies in the band from 0 to
  // 100. The element has no "isSelect" and is applied all the same.
  Frames(12);
  EXPECT_FALSE(AllowDynamicResolution::IsActive());
  EXPECT_FLOAT_EQ(AllowDynamicResolution::getInstance()->ScaleFactor.value(), 0.1f);

  Frames(200);  // the first probe ends at 20 s
  EXPECT_EQ(rig->RunningRoutineCount(), 0u);
  // Shadows are off and the tier would switch them on, so staying off shows that a rate of 10
  // outside the band from 50 to 100 applies nothing.
  camera->renderShadows = false;
  rig->StartCoroutine(FightManagerLook::Setting(*fm, R"([{"fps_l": 50, "fps_u": 100, "resolution": 1, "post": 1, "shadow": 1}])"));
  Frames(15);
  EXPECT_FALSE(camera->renderShadows);

  // The probe started above has run 1.5 of its 20 s and still counts, so the check compares with
  // this number and not with zero.
  const std::size_t running = rig->RunningRoutineCount();
  rig->StartCoroutine(FightManagerLook::Setting(*fm, R"({"fps_l": 0})"));  // fails at once
  Frames(1);
  EXPECT_EQ(rig->RunningRoutineCount(), running);
}

TEST_F(LookTest, SceneLookSetsFogAndStopsAtAMemberOfTheWrongKind) {
  const std::string good = R"([{"type": "fog", "fog_color": {"r": 180, "g": 200, "b": 255, "a": 255},
      "fog_intensity": 0.8, "fog_y_intensity": 0.5, "fog_start": 10, "fog_end": 80, "fog_start_y": 0, "fog_end_y": 12}])";
  FightManagerLook::SetSenesParameter(*fm, good);
  // Colour channels come as integers from 0 to 255 and are stored as fractions: 180 becomes about
  // 0.706.
  EXPECT_NEAR(fog->FogColor.x, 180.0f / 255, 1e-6f);
  EXPECT_FLOAT_EQ(fog->FogIntensity, 0.8f);
  EXPECT_FLOAT_EQ(fog->FogYIntensity, 0.5f);
  EXPECT_FLOAT_EQ(fog->FogStar, 10.0f);
  EXPECT_FLOAT_EQ(fog->FogEnd, 80.0f);
  EXPECT_FLOAT_EQ(fog->FogEndY, 12.0f);
  Frames(1);
  EXPECT_FLOAT_EQ(engine::Shader::GetGlobalFloat("fogEnd"), 80.0f);
  // The field keeps the colour as it was given; the conversion to linear happens when a frame
  // publishes it to the shaders.
  EXPECT_NEAR(engine::Shader::GetGlobalColor("fogColor").x, engine::GammaToLinear(fog->FogColor).x, 1e-6f);

  struct Case {
    const char* json;
    const char* error;
    float fogEnd, fogStar;
  };
  // The rows run on one scene in this order, and members written before an error stay written. Row
  // one leaves the end at 80, row two sets it to 2 before failing on "fog_start", and row three
  // still finds that 2. Integer and real members are not interchangeable: 255.0 and 1.5 fail where
  // integers are due, and 1 fails as an intensity.
  const Case cases[] = {
      // "r" as a real: nothing of the element is written.
      {R"([{"type": "fog", "fog_color": {"r": 255.0, "g": 1, "b": 1, "a": 1}, "fog_intensity": 0.1,
           "fog_y_intensity": 0.1, "fog_start": 1, "fog_end": 2, "fog_start_y": 3, "fog_end_y": 4}])",
       "\"r\" is not an integer", 80.0f, 10.0f},
      // "fog_start" as a real: colour, intensity and fog_end were written before it.
      {R"([{"type": "fog", "fog_color": {"r": 1, "g": 1, "b": 1, "a": 1}, "fog_intensity": 0.1,
           "fog_y_intensity": 0.1, "fog_start": 1.5, "fog_end": 2, "fog_start_y": 3, "fog_end_y": 4}])",
       "\"fog_start\" is not an integer", 2.0f, 10.0f},
      {R"([{"type": "fog", "fog_color": {"r": 1, "g": 1, "b": 1, "a": 1}, "fog_intensity": 1,
           "fog_y_intensity": 0.1, "fog_start": 1, "fog_end": 2, "fog_start_y": 3, "fog_end_y": 4}])",
       "\"fog_intensity\" is not a real number", 2.0f, 10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    try {
      FightManagerLook::SetSenesParameter(*fm, c.json);
      // Not fatal, so the fog values are still checked when the error is missing.
      ADD_FAILURE() << "no script error";
    } catch (const engine::ScriptError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    EXPECT_FLOAT_EQ(fog->FogEnd, c.fogEnd);
    EXPECT_FLOAT_EQ(fog->FogStar, c.fogStar);
  }
  // An object instead of a list, text that does not parse, an unknown type and an element that is
  // no object are all passed over without an error or a write.
  FightManagerLook::SetSenesParameter(*fm, "{}");
  FightManagerLook::SetSenesParameter(*fm, "not json");
  FightManagerLook::SetSenesParameter(*fm, R"([{"type": "other"}, 3])");
  EXPECT_FLOAT_EQ(fog->FogEnd, 2.0f);
}

TEST_F(LookTest, SceneLookPicksTheVolumeProfileByName) {
  auto night = std::make_shared<engine::VolumeProfile>("Night");
  auto param = std::make_shared<SenesParameter>();
  param->parameters.push_back({"Other", {}});
  param->parameters.push_back({"Volumes", {std::make_shared<engine::Material>("Night"), night}});
  FightManagerLook::Parameter() = param;
  FightManagerLook::SetSenesParameter(*fm, R"([{"type": "Volume", "name": "Night"}])");
  // The material named "Night" comes first but is not a profile: no profile, the shared one.
  EXPECT_FALSE(volume->HasInstantiatedProfile());
  // The parameter object is shared with the look, so this edit is seen by the next call. With the
  // material gone, the first value named "Night" is the profile.
  param->parameters[1].Values.erase(param->parameters[1].Values.begin());
  FightManagerLook::SetSenesParameter(*fm, R"([{"type": "Volume", "name": "Night"}])");
  EXPECT_EQ(volume->profileRef(), night.get());
  // A name that is not found is no error: the volume goes back from "Night" to its shared profile.
  FightManagerLook::SetSenesParameter(*fm, R"([{"type": "Volume", "name": "Day"}])");
  EXPECT_EQ(volume->profileRef(), shared.get());

  // With its object inactive the volume can't be found, and that is a script error, unlike an
  // unknown profile name.
  volume->gameObject()->SetActive(false);
  EXPECT_THROW(FightManagerLook::SetSenesParameter(*fm, R"([{"type": "Volume", "name": "Day"}])"), engine::ScriptError);
}

TEST_F(LookTest, ProjectorShadowRendersItsCameraIntoItsTextureEachFrame) {
  GameObject* go = GameObject::Create("Projector");
  auto* projector = go->AddComponent<engine::Projector>();
  // Size and material are set before the first frame, so they are in place when the shadow camera
  // takes its size from the projector.
  projector->orthographicSize = 7.0f;
  projector->material = std::make_shared<engine::Material>("shadow");
  auto* shadow = go->AddComponent<ProjectorShadow>();
  Frames(3);
  engine::Camera* cam = shadow->mCam.get();
  ASSERT_NE(cam, nullptr);
  EXPECT_TRUE(cam->orthographic);
  EXPECT_FLOAT_EQ(cam->orthographicSize, 7.0f);
  // The camera is disabled so that the pipeline does not draw it by itself. The shadow component
  // renders it, hence exactly 3 renders in 3 frames.
  EXPECT_FALSE(cam->enabled());
  EXPECT_EQ(cam->replacementShader, "shader/Shadow With Linear Falloff");
  ASSERT_NE(shadow->mRenderTex, nullptr);
  EXPECT_EQ(shadow->mRenderTex->width(), 1024);
  EXPECT_EQ(shadow->mRenderTex->depth(), 0);
  EXPECT_EQ(cam->targetTexture, shadow->mRenderTex);
  EXPECT_EQ(projector->material->GetTexture("_ShadowTex"), shadow->mRenderTex->name());
  EXPECT_EQ(cam->renderCount(), 3);
}

TEST_F(LookTest, BlackalphaPublishesAfterFogWhenLater) {
  auto* black = GameObject::Create("Black")->AddComponent<Blackalpha>();
  // Both components write the same global "blackalpha", and the last write in a frame wins. The
  // one added later publishes later, so 0.75 replaces the fog's 0.25.
  fog->BlackAlpha = 0.25f;
  black->BlackAlpha = 0.75f;
  black->CharacterAlpha = 0.5f;
  Frames(1);
  EXPECT_FLOAT_EQ(engine::Shader::GetGlobalFloat("blackalpha"), 0.75f);
  EXPECT_FLOAT_EQ(engine::Shader::GetGlobalFloat("_CharacterAlpha"), 0.5f);
}

}  // namespace
