// The battle camera rig: follow within the range, the boss follow, the shadow projector's
// return, shakes (the shake asset on the host's hook and the position-shake tween), background
// music, and the director's camera operations as the scripts see them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "battle/FightManager.h"
#include "combatants/FightMember.h"
#include "engine/assets/asset_bundle.h"
#include "engine/audio/audio.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "engine/core/transform.h"
#include "engine/impulse/impulse.h"
#include "engine/lua/lua_state.h"
#include "engine/physics/colliders.h"
#include "engine/render/camera.h"
#include "engine/tween/tween.h"
#include "host/GameRoot.h"
#include "host/PathHelper.h"
#include "host/ZEKApplication.h"
#include "presentation/CameraCtrl.h"
#include "presentation/Bulet.h"
#include "presentation/CameraShock.h"
#include "presentation/FightManagerCamera.h"
#include "tests/support/game_world.h"
#include "tests/support/temp_folder.h"

namespace {

using engine::GameObject;
using engine::Vector3;

// The expected positions below are worked out from this step: with the rig's speed of 4, a frame
// covers 0.1 × 4 = 0.4 of the remaining way and leaves 0.6 of it.
constexpr float kDt = 0.1f;

// Time moves only through these steps, so a duration divided by dt gives the frames a test has to
// run.
void Frames(int n, float dt = kDt) {
  for (int i = 0; i < n; ++i) engine::FrameDriver::Step(dt);
}

// The tolerance is for easing, which nears its goal without landing on it: after 30 frames 0.6^30,
// about 2e-7 of the way, is left.
void ExpectNear(const Vector3& a, const Vector3& b, const std::string& what, float eps = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, eps) << what;
  EXPECT_NEAR(a.y, b.y, eps) << what;
  EXPECT_NEAR(a.z, b.z, eps) << what;
}

// The battle scene's rig: "CameraRoot" at (0, 1, -10) with the main camera as its child
// "Camera" at (0, 2, -3), the director found it, and the built-in bundle of this folder.
class CameraTest : public testsupport::WorldTest {
protected:
  // Builds the rig from the root down: the tagged camera is already a child when CameraCtrl is
  // added. The first test checks that the rig found that camera and the director found the rig.
  void SetUp() override {
    WorldTest::SetUp();
    const char* data = std::getenv("GAME_TEST_DATA");
    ASSERT_NE(data, nullptr);
    persistent_ = testsupport::MakeTestFolder("presentation");
    const std::string bundles = std::string(data) + "/bundles";
    PathHelper::SetFolders(bundles, bundles, persistent_.string());

    root = GameObject::Create("CameraRoot");
    root->transform()->set_position(Vector3(0, 1, -10));
    eye = GameObject::Create("Camera");
    eye->set_tag("MainCamera");
    eye->transform()->SetParent(root->transform(), false);
    eye->transform()->set_localPosition(Vector3(0, 2, -3));
    camera = eye->AddComponent<engine::Camera>();
    rig = root->AddComponent<CameraCtrl>();
    fm = FightManager::GetInstance();
  }
  void TearDown() override {
    // The script state holds the global fm and whatever its chunks fetched, so it is closed before
    // the world it refers to is torn down.
    lua_.reset();
    WorldTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(persistent_, ec);
  }

  // A combatant filed under id whose model root "Model<id>" is at `at`, with a node `node` one
  // unit above it, turned by (0, 90, 0) against its parent.
  GameObject* AddCombatant(int id, const Vector3& at, const std::string& node) {
    GameObject* model = GameObject::Create("Model" + std::to_string(id));
    model->transform()->set_position(at);
    GameObject* n = GameObject::Create(node);
    n->transform()->SetParent(model->transform(), false);
    n->transform()->set_localPosition(Vector3(0, 1, 0));
    n->transform()->set_localRotation(engine::math::Euler(0, 90, 0));
    auto member = std::make_shared<FightMember>();
    // The member holds a handle to the model, while the dictionary owns the member through the
    // shared pointer.
    member->member = engine::Handle<GameObject>::From(model);
    // BindTarget resolves its id through this dictionary, and filing the same id again replaces
    // the earlier combatant.
    fm->MemberDict[id] = member;
    return n;
  }

  engine::lua::LuaState& Lua() {
    // The state is made on first use and then kept, so globals such as fm set by one chunk are
    // there for the next within the same test.
    if (!lua_) {
      lua_ = std::make_unique<engine::lua::LuaState>();
      lua_->OpenLibs();
      GameRoot::BindScripts(*lua_);
      lua_->DoString<void>("fm = FightManager.GetInstance()");
    }
    return *lua_;
  }
  template <class R = void>
  R Run(const std::string& chunk) {
    // Script errors leave as C++ exceptions, which the tests below catch as std::exception.
    return Lua().DoString<R>(chunk, "test");
  }

  // A running shake occupies one subscription on the application's update event, so 0 shows that
  // none was left behind.
  std::size_t HookCount() const { return ZEK::Application::GetInstance()->onUpdate.Count(); }

  // The objects belong to the world and the pointers are set again by each SetUp, including the
  // ones tests call by hand.
  GameObject* root = nullptr;
  GameObject* eye = nullptr;
  engine::Camera* camera = nullptr;
  CameraCtrl* rig = nullptr;
  FightManager* fm = nullptr;
  std::filesystem::path persistent_;
  std::unique_ptr<engine::lua::LuaState> lua_;
};

TEST_F(CameraTest, TheDirectorFindsTheRigAndTheRigItsCameraAndMusicSource) {
  EXPECT_EQ(fm->cameraCtrl.get(), rig);
  EXPECT_EQ(rig->cam.get(), camera);
  // No source on the camera: one is added to the child "Camera".
  ASSERT_NE(rig->GetBackgroundAS(), nullptr);
  EXPECT_EQ(rig->GetBackgroundAS()->gameObject(), eye);
  EXPECT_NE(eye->GetComponent<engine::ImpulseListener>(), nullptr);
  // The default range runs from the lowest to the highest float, so clamping to it changes nothing
  // until SetRange is called.
  EXPECT_EQ(rig->rect, engine::Vector2(-3.4028235e38f, 3.4028235e38f));
  EXPECT_FLOAT_EQ(rig->camera_speed, 4.0f);
}

TEST_F(CameraTest, FollowEasesTowardTheNodeWithinTheRange) {
  struct Case {
    const char* name;
    bool setRange;
    float minx, maxx;
    Vector3 model;
    float expectedX;  // after 30 frames (the remaining distance shrinks to 0.6 each frame)
  };
  // In the last case the first frame would reach x = 8, and the range from 3 to -3 counts as 3 to
  // 3, so the rig sits at 3 from the start.
  const Case cases[] = {
      {"no range", false, 0, 0, Vector3(20, 0, 5), 20.0f},
      {"node beyond max", true, 0, 10, Vector3(20, 0, 5), 10.0f},
      {"node below min", true, -5, 5, Vector3(-20, 0, 5), -5.0f},
      {"node inside", true, -50, 50, Vector3(20, 0, 5), 20.0f},
      {"min above max pins to min", true, 3, -3, Vector3(20, 0, 5), 3.0f},
  };
  for (const Case& c : cases) {
    // A new world for each case, so the rig starts again at (0, 1, -10) with no range set and no
    // earlier bind.
    TearDown();
    SetUp();
    AddCombatant(7, c.model, "CamNode");
    if (c.setRange) FightManagerCamera::SetRange(*fm, c.minx, c.maxx);
    rig->BindTarget(7, "CamNode", 0);

    Frames(1);  // Δt × speed = 0.4 of the way, then the clamp
    const Vector3 node = c.model + Vector3(0, 1, 0);
    const Vector3 start(0, 1, -10);
    // For a model at (20, 0, 5) the node is at (20, 1, 5), so the rig goes from (0, 1, -10) to (8,
    // 1, -4) before the range applies.
    const Vector3 first = start + (node - start) * 0.4f;
    EXPECT_NEAR(root->transform()->position().y, first.y, 1e-4f) << c.name;
    EXPECT_NEAR(root->transform()->position().z, first.z, 1e-4f) << c.name;
    // std::clamp requires its low bound not to exceed the high one. Taking the larger of the two
    // as the high bound keeps that true for the range 3 to -3 and pins the result to 3.
    const float firstX = c.setRange ? std::clamp(first.x, c.minx, std::max(c.minx, c.maxx)) : first.x;
    EXPECT_NEAR(root->transform()->position().x, firstX, 1e-4f) << c.name;

    // With the frame above this makes 30. Only x is held by the range; y and z reach the node in
    // every case.
    Frames(29);
    ExpectNear(root->transform()->position(), Vector3(c.expectedX, node.y, node.z), c.name);
    // The node's rotation against its parent becomes the rig's world rotation.
    EXPECT_GT(engine::math::Dot(root->transform()->rotation(), engine::math::Euler(0, 90, 0)), 0.9999f) << c.name;
    // The camera keeps its local pose under the rig.
    EXPECT_EQ(eye->transform()->localPosition(), Vector3(0, 2, -3)) << c.name;
  }
}

TEST_F(CameraTest, BossFollowAimsAtSixTenthsOfTheWayFromTheKeptStart) {
  GameObject* node = AddCombatant(3, Vector3(0, 0, 0), "BossCameraNode");  // node at (0, 1, 0)
  // Puts the rig on the node's first position, so that from here on only z tells how far it has
  // followed.
  root->transform()->set_position(Vector3(0, 1, 0));
  rig->BindTarget(3, "BossCameraNode", 0);
  EXPECT_EQ(rig->point, Vector3(0, 1, 0));
  node->transform()->set_position(Vector3(0, 1, 10));
  Frames(1);
  // 0.1 × 4 × 0.6 of the way toward z = 0 + 10 × 0.6.
  EXPECT_NEAR(root->transform()->position().z, 6.0f * 0.24f, 1e-4f);
  // Each frame leaves 1 - 0.24 = 0.76 of the way, so 80 frames are ample to settle at the goal.
  Frames(80);
  EXPECT_NEAR(root->transform()->position().z, 6.0f, 1e-3f);

  // A bind with index 1 keeps the start z = 0 though the node is at z = 10 now.
  rig->BindTarget(3, "BossCameraNode", 1);
  Frames(80);
  EXPECT_NEAR(root->transform()->position().z, 6.0f, 1e-3f);
  EXPECT_EQ(rig->point, Vector3(0, 1, 0));

  // Index 0 takes the node's position as the new start: the rig goes all the way.
  rig->BindTarget(3, "BossCameraNode", 0);
  Frames(120);
  EXPECT_NEAR(root->transform()->position().z, 10.0f, 1e-3f);
}

// One follow at a time: a second bind replaces the first, even when both come before any frame has
// run.
TEST_F(CameraTest, TheLastBindWinsAndTimerClearKeepsABindOfTheSameFrame) {
  AddCombatant(1, Vector3(-30, 0, 0), "CamNode");
  AddCombatant(2, Vector3(30, 0, 0), "CamNode");
  rig->BindTarget(1, "CamNode", 0);
  rig->BindTarget(2, "CamNode", 0);
  Frames(40);
  EXPECT_NEAR(root->transform()->position().x, 30.0f, 1e-3f);

  rig->TimerClear();
  Frames(5);
  EXPECT_NEAR(root->transform()->position().x, 30.0f, 1e-3f);  // stopped where it was

  rig->BindTarget(1, "CamNode", 0);
  // Must follow the bind with no frame in between. After a frame the bind would be active and
  // TimerClear would end it, leaving the rig at 30.
  rig->TimerClear();  // the bind is not active yet: it survives
  Frames(60);
  EXPECT_NEAR(root->transform()->position().x, -30.0f, 1e-3f);
}

TEST_F(CameraTest, BindFailuresAndATargetThatIsGone) {
  // An id that is not filed is a script error, whereas a missing node under a known combatant only
  // leaves the rig where it is.
  EXPECT_THROW(rig->BindTarget(99, "CamNode", 0), engine::ScriptError);

  AddCombatant(4, Vector3(10, 0, 0), "CamNode");
  rig->BindTarget(4, "NoSuchNode", 0);
  Frames(3);
  EXPECT_EQ(root->transform()->position(), Vector3(0, 1, -10));

  GameObject* node = AddCombatant(5, Vector3(10, 0, 0), "CamNode");
  rig->BindTarget(5, "CamNode", 0);
  // One frame puts the rig at (4, 1, -6), partway to the node, so any further following after the
  // node is gone would show.
  Frames(1);
  const Vector3 at = root->transform()->position();
  // Only the node goes; the combatant and its model remain. The follow must notice the missing
  // node by itself and hold its position.
  engine::DestroyImmediate(node);
  Frames(3);
  EXPECT_EQ(root->transform()->position(), at);
}

TEST_F(CameraTest, ProjectorReturnsToRestAndStopsOnlyOnceAtRest) {
  GameObject* projector = GameObject::Create("Projector");
  projector->transform()->set_position(Vector3(4, 1, -10));  // local (4, 0, 0) under the rig
  rig->sceneShadowProjector = engine::Handle<GameObject>::From(projector);
  // The rest position is local to the rig, so the projector has to travel from (4, 0, 0) to the
  // rig's origin once it is told to stop.
  rig->memberStartMoveProjectorPos = Vector3(0, 0, 0);

  EXPECT_TRUE(FightManagerCamera::SceneShadowProjectorFollow(*fm));
  EXPECT_EQ(projector->transform()->parent(), root->transform());
  // The first stop only begins the return and answers true. The projector stays under the rig,
  // since its offset is measured there.
  EXPECT_TRUE(FightManagerCamera::StopSceneShadowProjectorFollow(*fm));
  EXPECT_EQ(projector->transform()->parent(), root->transform());

  // Each frame the offset becomes Δt × 4 = 0.4 of itself: 4, 1.6, 0.64, 0.256, 0.1024, then
  // below 0.1 it snaps to rest.
  const float expected[] = {1.6f, 0.64f, 0.256f, 0.1024f, 0.04096f};
  for (float x : expected) {
    Frames(1);
    EXPECT_NEAR(projector->transform()->localPosition().x, x, 1e-4f);
  }
  // After five frames the offset of 0.04096 is already below 0.1, but the limit is compared before
  // a move: the fifth frame still saw 0.1024. The snap and the cleared flag come one frame later.
  EXPECT_TRUE(rig->isProjectorFollow);
  Frames(1);
  EXPECT_FALSE(rig->isProjectorFollow);
  EXPECT_EQ(projector->transform()->localPosition(), Vector3(0, 0, 0));

  // Now at rest, the same call answers false and detaches the projector, so a caller can repeat it
  // until it returns false.
  EXPECT_FALSE(FightManagerCamera::StopSceneShadowProjectorFollow(*fm));
  EXPECT_EQ(projector->transform()->parent(), nullptr);

  rig->sceneShadowProjector = {};
  EXPECT_THROW(FightManagerCamera::SceneShadowProjectorFollow(*fm), engine::ScriptError);
}

TEST_F(CameraTest, ShockCyclesOutAndBackAndLeavesTheHook) {
  auto shock = std::make_shared<CameraShock>();
  shock->Direction = Vector3(0, 1, 0);
  shock->Count = 2;
  // Frequency is the length in seconds of one full cycle, out and back, not a rate: 0.2 gives two
  // halves of 0.1 s.
  shock->Frequency = 0.2f;
  shock->Shock();
  // The shake runs from the application's update event and subscribes as soon as Shock is called.
  EXPECT_EQ(HookCount(), 1u);

  // Halves of 0.1 s at Δt 0.05: half way, at the end point, half way back, at the origin, twice.
  const float ys[] = {2.5f, 3.0f, 2.5f, 2.0f, 2.5f, 3.0f, 2.5f, 2.0f};
  for (float y : ys) {
    Frames(1, 0.05f);
    EXPECT_NEAR(eye->transform()->localPosition().y, y, 1e-4f);
  }
  EXPECT_TRUE(shock->IsShaking());
  Frames(1, 0.05f);  // the routine ends at the tick after its last move
  EXPECT_FALSE(shock->IsShaking());
  EXPECT_EQ(HookCount(), 0u);
  EXPECT_EQ(eye->transform()->localPosition(), Vector3(0, 2, -3));
}

TEST_F(CameraTest, ShockWithoutCyclesMovesNothingAndRaisesTheFrequency) {
  auto shock = std::make_shared<CameraShock>();
  shock->Direction = Vector3(0, 1, 0);
  shock->Count = 0;
  shock->Frequency = 0.0f;
  shock->Shock();
  Frames(1);
  // The field itself is raised, not just a local copy, which keeps the length of a half cycle
  // above zero.
  EXPECT_FLOAT_EQ(shock->Frequency, 0.001f);
  EXPECT_EQ(eye->transform()->localPosition(), Vector3(0, 2, -3));
  // With no cycles to run, the subscription is gone after a single frame.
  EXPECT_EQ(HookCount(), 0u);
}

TEST_F(CameraTest, OverlappingShocksEndAtRestWithNothingLeftOnTheHook) {
  auto shock = std::make_shared<CameraShock>();
  shock->Direction = Vector3(0, 1, 0);
  shock->Count = 1;
  shock->Frequency = 0.4f;
  shock->Shock();
  // Three of the four frames of the outward half: the camera stands at about y = 2.75 when the
  // next shake begins.
  Frames(3, 0.05f);  // displaced
  EXPECT_GT(eye->transform()->localPosition().y, 2.0f);
  // The new shake must start from the rest position. Taking the displaced one as its origin would
  // leave the camera off its place for good.
  shock->Shock();
  Frames(1, 0.05f);
  shock->Shock();
  EXPECT_EQ(HookCount(), 1u);
  // One advance per frame: a half of 0.2 s takes four frames of 0.05 s.
  Frames(2, 0.05f);
  // Two frames of 0.05 s are half of the 0.2 s half cycle, so y = 2 + 0.5. A second subscription
  // still running would have moved it further, and a displaced origin would have shifted it.
  EXPECT_NEAR(eye->transform()->localPosition().y, 2.5f, 1e-4f);
  // A full second, against a cycle of 0.4 s, so the last shake is certainly over.
  Frames(20, 0.05f);
  EXPECT_FALSE(shock->IsShaking());
  EXPECT_EQ(HookCount(), 0u);
  EXPECT_EQ(eye->transform()->localPosition(), Vector3(0, 2, -3));
}

TEST_F(CameraTest, ShockAssetsLoadFromBundlesAndEffectsShakeOnEnable) {
  auto bundle = engine::AssetBundle::LoadFromFile(PathHelper::AppResPath() + "/builtin_resources.ab");
  ASSERT_NE(bundle, nullptr);
  auto shock = bundle->LoadAsset<CameraShock>("Hit");
  ASSERT_NE(shock, nullptr);
  EXPECT_EQ(shock->Direction, Vector3(0, 0.5f, 0));
  EXPECT_EQ(shock->Count, 2);
  EXPECT_FLOAT_EQ(shock->Frequency, 0.2f);

  GameObject* effect = GameObject::Create("Effect");
  // Deactivated before the component is added, so that cameraShock is assigned by the time the
  // effect is enabled; enabling is what starts the shake.
  effect->SetActive(false);
  auto* trigger = effect->AddComponent<EffectShock>();
  trigger->cameraShock = shock;
  effect->SetActive(true);
  EXPECT_TRUE(shock->IsShaking());
  // The asset's two cycles of 0.2 s take 0.4 s, well inside this second.
  Frames(20, 0.05f);
  EXPECT_FALSE(shock->IsShaking());
  EXPECT_EQ(HookCount(), 0u);
  EXPECT_EQ(eye->transform()->localPosition(), Vector3(0, 2, -3));
  // The bundle stays loaded until the shake has ended, since the asset that ran it came from
  // there.
  bundle->Unload(true);
}

TEST_F(CameraTest, PositionShakesRestoreTheSavedPosition) {
  GameObject* box = GameObject::Create("Box");
  box->transform()->set_position(Vector3(1, 2, 3));
  FightManagerCamera::DoShakePosition(*fm, box, 1, 1, 1, 0.5f, 10, 90, false);
  Frames(2);
  EXPECT_NE(box->transform()->position(), Vector3(1, 2, 3));
  // The second kills the first, which puts back its saved position before the second saves.
  FightManagerCamera::DoShakePosition(*fm, box, 1, 1, 1, 0.5f, 10, 90, true);
  Frames(2);
  EXPECT_NE(box->transform()->position(), Vector3(1, 2, 3));
  // With the two frames above this makes 0.7 s, past the 0.5 s of the second shake.
  Frames(5);
  EXPECT_EQ(box->transform()->position(), Vector3(1, 2, 3));
  EXPECT_EQ(engine::Tweens::Count(), 0);

  // A null object is accepted as long as the rig exists; without a rig the same call is an error,
  // as a later test shows.
  FightManagerCamera::DoShakePosition(*fm, nullptr, 1, 1, 1, 0.5f, 10, 90, true);

  engine::LogCapture log;
  FightManagerCamera::CameraShake(*fm, 1, 1, 1, 1, 10, 90, true);
  EXPECT_TRUE(log.Has(engine::LogType::Log, "进入震动1"));
  // Snapped to whole units: some frames show no offset, some do.
  bool moved = false;
  // Nine frames stay within the 1 s shake and the two after them pass its end. One displaced frame
  // is enough, because snapping may round others to no offset.
  for (int i = 0; i < 9; ++i) {
    Frames(1);
    moved = moved || eye->transform()->localPosition() != Vector3(0, 2, -3);
  }
  EXPECT_TRUE(moved);
  Frames(2);
  EXPECT_EQ(eye->transform()->localPosition(), Vector3(0, 2, -3));
}

TEST_F(CameraTest, BackgroundMusicPlaysABuiltInClipOrSilence) {
  engine::AudioSource* source = rig->GetBackgroundAS();
  ASSERT_NE(source, nullptr);
  FightManagerCamera::PlayBackgroundMusic(*fm, "battle", true);
  ASSERT_NE(source->clip(), nullptr);
  // The operation takes the short name and looks the clip up under "Audio/".
  EXPECT_EQ(source->clip()->name(), "Audio/battle");
  EXPECT_TRUE(source->loop);
  EXPECT_TRUE(source->isPlaying());

  for (const char* name : {"missing", "notaclip"}) {
    // An unknown name also clears the clip, so the previous music stops instead of playing on.
    FightManagerCamera::PlayBackgroundMusic(*fm, name, false);
    EXPECT_EQ(source->clip(), nullptr) << name;
    EXPECT_FALSE(source->isPlaying()) << name;
  }
}

TEST_F(CameraTest, ScriptOperationsAnswerThroughTheRig) {
  // The ground is looked up by this hierarchy: "Map", then a child named after the map id, then
  // "Ground" with its box collider.
  GameObject* map = GameObject::Create("Map");
  GameObject* area = GameObject::Create("1001");
  area->transform()->SetParent(map->transform(), false);
  GameObject* ground = GameObject::Create("Ground");
  ground->transform()->SetParent(area->transform(), false);
  ground->transform()->set_position(Vector3(10, 0, 0));
  auto* box = ground->AddComponent<engine::BoxCollider>();
  box->set_center(Vector3(2, 0, 0));
  box->set_size(Vector3(8, 1, 1));

  // Ground at x 10, centre + 2, half width 4; an unknown map falls back to the first child's.
  EXPECT_EQ(Run<std::string>("local r = fm:GetScenceCameraRange('1001') return r.x .. ',' .. r.y"), "8,16");
  // "2002" has no child of its own, so the answer is that of "1001", the first one below "Map".
  EXPECT_EQ(Run<std::string>("local r = fm:GetScenceCameraRange('2002') return r.x .. ',' .. r.y"), "8,16");
  Run("fm:SetRange(8, 16)");
  EXPECT_EQ(rig->rect, engine::Vector2(8, 16));

  Run("fm:CloseShadow()");
  EXPECT_FALSE(camera->renderShadows);
  Run("fm:OpenShadow()");
  EXPECT_TRUE(camera->renderShadows);

  EXPECT_TRUE(Run<bool>("return fm:GetCameraCtrl() ~= nil"));
  EXPECT_TRUE(Run<bool>("return fm:GetMainCameraRoot().name == 'CameraRoot'"));
  EXPECT_EQ(Run<std::string>("local r = fm:GetMainCamera() return r.x .. ',' .. r.y .. ',' .. r.width .. ',' .. r.height"),
            "0,0,1,1");
  // Nil is the answer when a rig exists; without one the call raises an error.
  EXPECT_EQ(Run<std::string>("return tostring(fm:GetShadowObjectList())"), "nil");

  // Accepted and nothing happens: the rig stays where it is, the follow rate too.
  Run(R"(
    fm:SetCameraSpeed(9) fm:SetCameraPos(1, 2, 3) fm:SetCameraOffset(1, 2, 3) fm:SetCameraEulerAngles(1, 2, 3)
    fm:SetCameraFollowVector(1, 2, 3) fm:SetCameraMemberPos(1, 2, 3) fm:SetCameraInitPos() fm:SetTarget(1)
    fm:CameraLockTarget(1, 0, 0, 0, 0, 0, 0) fm:SetCameraDistance(5) fm:OpenShadowProjector()
    fm:CloseShadowProjector() fm:CleanShadowObjectList() fm:InitSceneShadowProjector()
    fm:CameraMoveto({x = 1, y = 2, z = 3}, 0, 0, 0, 1, nil, 0, 0, 0, 0, 0, 0)
    fm:CameraMoveto(nil, 0, 0, 0, 1, nil, 'node')
    fm:Closeup(1, 0, 1, 2, 0, 1)
  )");
  // Frames are run so that an effect put off until an update would also show up as a moved rig.
  Frames(2);
  EXPECT_EQ(root->transform()->position(), Vector3(0, 1, -10));
  EXPECT_FLOAT_EQ(rig->camera_speed, 4.0f);

  // No ground at all: a script error.
  engine::DestroyImmediate(map);
  EXPECT_THROW(Run("fm:GetScenceCameraRange('1001')"), std::exception);
}

TEST_F(CameraTest, WithoutARigTheOperationsFailButTheNoOpsStayQuiet) {
  // Only the director's reference is dropped; the rig is still in the scene, but the operations
  // reach it through this reference alone.
  fm->cameraCtrl.reset();
  // GetShadowObjectList and Closeup are listed too: they change nothing when a rig exists, yet
  // they still need one.
  for (const char* chunk : {"fm:SetRange(0, 1)", "fm:GetShadowObjectList()", "fm:SceneShadowProjectorFollow()",
                            "fm:StopSceneShadowProjectorFollow()", "fm:OpenShadow()", "fm:CloseShadow()",
                            "fm:PlayBackgroundMusic('battle', true)", "fm:GetCameraCtrl()", "fm:GetMainCamera()",
                            "fm:GetMainCameraRoot()", "fm:DoShakePosition(nil, 1, 1, 1, 1, 10, 90, true)",
                            "fm:CameraShake(1, 1, 1, 1, 10, 90, true)", "fm:GetScenceCameraRange('1')",
                            "fm:Closeup(1, 0, 1, 2, 0, 1)"}) {
    EXPECT_THROW(Run(chunk), std::exception) << chunk;
  }
  // These operations never touch the rig. No expectation is needed: an error thrown by the chunk
  // would fail the test.
  Run("fm:SetCameraSpeed(3) fm:SetTarget(1) fm:CameraMoveto(nil, 0, 0, 0, 1, nil, 'node')");
}

TEST_F(CameraTest, SceneBehavioursShakeOnEveryEnableAndKeepTheirTargetAtTheOffset) {
  engine::LogCapture log;
  GameObject* shaker = GameObject::Create("Shaker");
  auto* shack = shaker->AddComponent<CameraShack>();
  Frames(1);
  // The first update uses up the flag, so the shake starts once per enable and not again in each
  // frame.
  EXPECT_FALSE(shack->isShake);
  // The same line that CameraShake logs, so counting it counts the shakes started.
  EXPECT_EQ(log.Messages(engine::LogType::Log), std::vector<std::string>{"进入震动1"});
  Frames(12);
  EXPECT_EQ(log.Messages(engine::LogType::Log).size(), 1u);
  // Turning the component off and on arms it again, which brings the second log line.
  shack->set_enabled(false);
  shack->set_enabled(true);
  Frames(1);
  EXPECT_EQ(log.Messages(engine::LogType::Log).size(), 2u);
  // 1.2 s, enough for the shake to run out before the camera's rest position is compared.
  Frames(12);
  EXPECT_EQ(eye->transform()->localPosition(), Vector3(0, 2, -3));

  GameObject* gun = GameObject::Create("Gun");
  gun->transform()->set_position(Vector3(1, 0, 0));
  gun->transform()->set_rotation(engine::math::Euler(0, 90, 0));  // right is -z, forward +x
  GameObject* mark = GameObject::Create("Mark");
  auto* bulet = gun->AddComponent<Bulet>();
  // The offsets run along the gun's own axes: (1, 0, 0) + 1 × right (0, 0, -1) + 2 × up (0, 1, 0)
  // + 3 × forward (1, 0, 0) = (4, 2, -1).
  bulet->offset_x = 1;
  bulet->offset_y = 2;
  bulet->offset_z = 3;
  bulet->target = engine::Handle<engine::Transform>::From(mark->transform());
  Frames(1);
  ExpectNear(mark->transform()->position(), Vector3(4, 2, -1), "bulet target");
}

}  // namespace
