// The director's object utilities: creation by model and map path (unsafe bundle parts
// refused), fades and their end values, the tweened rotation and its script callback's
// lifetime, animation speed, look-ups, parenting, layer collisions and the null rules.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/animation/animator.h"
#include "engine/animation/animator_controller.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/script_error.h"
#include "engine/core/time.h"
#include "engine/physics/physics.h"
#include "engine/render/renderer.h"
#include "engine/tween/tween.h"
#include "engine/ui/toolkit.h"
#include "tests/battle/field_fixture.h"
#include "tests/support/game_world.h"

namespace battletest {
namespace {

using engine::GameObject;
using engine::Vector3;

// Sorts the log lines of a test into errors_ and lines_, so a test can demand exactly one error
// line, or none. The director is reached in two ways: directly through fm_ and the static
// FightManager functions, and through script chunks given to Run, which also cover the binding.
class Objects : public FieldTest {
protected:
  // The listener goes in after the base set-up, so lines logged while the field is built do not
  // count towards a test's errors_.
  void SetUp() override {
    FieldTest::SetUp();
    token_ = engine::Debug::AddListener([this](const std::string& m, const std::string&, engine::LogType t) {
      // Only LogType::Error lands in errors_. Warnings go to lines_ with the plain messages, so
      // errors_.empty() says nothing about warnings.
      if (t == engine::LogType::Error) errors_.push_back(m);
      else lines_.push_back(m);
    });
  }
  // The listener captures this, so it has to go before the fixture does. Removing it first also
  // keeps the base tear-down's own messages out of the vectors.
  void TearDown() override {
    engine::Debug::RemoveListener(token_);
    FieldTest::TearDown();
  }

  // An object with a child "Body" holding "Body/Arm"; renderers as asked.
  GameObject* Rig(bool ownMesh, bool bodySkinned, bool armSkinned) {
    GameObject* root = GameObject::Create("Rig");
    GameObject* body = GameObject::Create("Body");
    GameObject* arm = GameObject::Create("Arm");
    body->transform()->SetParent(root->transform(), false);
    arm->transform()->SetParent(body->transform(), false);
    if (ownMesh) root->AddComponent<engine::MeshRenderer>();
    if (bodySkinned) body->AddComponent<engine::SkinnedMeshRenderer>();
    if (armSkinned) arm->AddComponent<engine::SkinnedMeshRenderer>();
    return root;
  }
  // Asks for the Renderer base type, so the same helper reads mesh and skinned renderers. The
  // result of Find is used unchecked, so a non-empty path must exist below the object.
  static float Alpha(GameObject* o, const std::string& path = {}) {
    GameObject* target = path.empty() ? o : o->transform()->Find(path)->gameObject();
    auto* r = target->GetComponent<engine::Renderer>();
    return r->material()->GetFloat("_Alpha");
  }
  // The material has no "_Alpha" until a fade writes one, so a missing property shows that no fade
  // has touched the renderer.
  static bool HasAlpha(GameObject* o, const std::string& path) {
    return o->transform()->Find(path)->gameObject()->GetComponent<engine::Renderer>()->material()->HasProperty("_Alpha");
  }

  std::uint64_t token_ = 0;
  std::vector<std::string> errors_;
  std::vector<std::string> lines_;
};

// Compares axis by axis with a strict bound. A NaN in either vector makes its comparison false, so
// a broken pose fails instead of slipping through.
bool Near(const Vector3& a, const Vector3& b, float eps = 1e-3f) {
  return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

TEST_F(Objects, CreatesFromModelAndMapPathsAtTheGivenPoseWithoutParent) {
  GameObject* coin = fm_->CreateGameObject("Coins/Gold", 1, 2, 3, 0, 90, 0);
  ASSERT_NE(coin, nullptr);
  EXPECT_EQ(coin->transform()->parent(), nullptr);
  EXPECT_TRUE(Near(coin->transform()->position(), Vector3(1, 2, 3)));
  // A yaw of 90 degrees turns forward from +z to +x, which shows that the angles are taken in
  // degrees and in x, y, z order.
  EXPECT_TRUE(Near(coin->transform()->forward(), Vector3(1, 0, 0)));

  GameObject* chunk = fm_->CreateSceneGameObject("maps/field/A", 0, 0, 5, 0, 0, 0);
  ASSERT_NE(chunk, nullptr);
  EXPECT_TRUE(Near(chunk->transform()->position(), Vector3(0, 0, 5)));
  EXPECT_TRUE(errors_.empty());

  // A missing key: null and the error line; the bundle stays loaded for the next call.
  EXPECT_EQ(fm_->CreateGameObject("Coins/Nope", 0, 0, 0, 0, 0, 0), nullptr);
  // No error was logged before this call, so a size of one means that the missing key gave exactly
  // one line.
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("CreateGameObject.Initialize: game_model:Coins/Nope 为空"), std::string::npos) << errors_[0];
  EXPECT_NE(fm_->CreateGameObject("Coins/Gold", 0, 0, 0, 0, 0, 0), nullptr);
}

TEST_F(Objects, MapPathsWhoseBundlePartClimbsOrIsAbsoluteAreRefused) {
  // One path for each way out of the bundle folder: a leading climb, a climb in the middle, a
  // leading slash, a drive letter, and a climb written with backslashes.
  for (const char* path : {"../field/A", "maps/../A", "/maps/A", "C:/maps/A", "maps\\..\\x/y/A"}) {
    SCOPED_TRACE(path);
    // Cleared for each path, so that the count of one below belongs to this refusal and not to an
    // earlier round.
    errors_.clear();
    EXPECT_EQ(fm_->CreateSceneGameObject(path, 0, 0, 0, 0, 0, 0), nullptr);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("does not name a bundle"), std::string::npos) << errors_[0];
  }
  // Too few segments: no template, the usual line.
  errors_.clear();
  // A single segment is not refused as unsafe. It fails later, as a missing template, and so gives
  // the other message.
  EXPECT_EQ(fm_->CreateSceneGameObject("maps", 0, 0, 0, 0, 0, 0), nullptr);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("为空"), std::string::npos);
}

TEST_F(Objects, FadesEndAtTheirValuesByRendererKindAndTarget) {
  // names lists the children to fade, and an empty list means the object itself. type picks the
  // renderer kind: "MeshRenderer" ends a fade out at 0.1, the other texts used here end it at 0.
  struct Case {
    const char* what;
    std::vector<std::string> names;
    const char* type;
    int fade;
    std::string probe;  // "" the object itself
    float expected;
  };
  const std::vector<Case> cases = {
      {"own mesh, fade out: 0.1", {}, "MeshRenderer", 0, "", 0.1f},
      {"own mesh, fade in", {}, "MeshRenderer", 1, "", 1.0f},
      {"any fade value other than 1 fades out", {}, "MeshRenderer", 7, "", 0.1f},
      {"own skinned (any other type text), fade out: 0", {}, "Skinned", 0, "Body", 0.0f},
      {"a named child's skinned renderer", {"Body"}, "SkinnedMeshRenderer", 0, "Body", 0.0f},
      {"a '/' path below the object", {"Body/Arm"}, "SkinnedMeshRenderer", 1, "Body/Arm", 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new rig each round, because a fade starts from the material's current value and an earlier
    // round's alpha would carry over.
    GameObject* rig = Rig(true, true, true);
    // The skinned kind on the object itself: give the root one for that case.
    GameObject* subject = rig;
    // The root carries only a mesh renderer, so the skinned case with no names must start from
    // "Body". Its probe is still looked up from the rig and reaches the same object.
    if (c.names.empty() && std::string(c.type) != "MeshRenderer") subject = rig->transform()->Find("Body")->gameObject();
    EXPECT_EQ(FightManager::SetGameObjectFadeInFadeOut(subject, c.names, 0.5f, c.type, c.fade), 1);
    // 40 frames at 1/60 s are about 0.67 s, past the 0.5 s fade, so the value read next is the end
    // value and not one on the way.
    testsupport::Frames(40);
    EXPECT_NEAR(c.probe.empty() ? Alpha(rig) : Alpha(rig, c.probe), c.expected, 1e-4f);
    engine::DestroyImmediate(rig);
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(Objects, AFadeListThatFailsPartWayFadesNothing) {
  // "Body" has no mesh renderer; "Body/Arm" has one: the call stops with one line, and the
  // second entry stays untouched.
  GameObject* rig = Rig(false, false, false);
  rig->transform()->Find("Body/Arm")->gameObject()->AddComponent<engine::MeshRenderer>();
  // The entry that could fade stands first and the failing one second. A call that started fades
  // while walking the list would already have begun on "Body/Arm", so this order shows that all
  // entries are checked beforehand.
  EXPECT_EQ(FightManager::SetGameObjectFadeInFadeOut(rig, {"Body/Arm", "Body"}, 0.2f, "MeshRenderer", 0), 0);
  // Comparing the whole vector fixes both the text and the number of lines.
  EXPECT_EQ(errors_, (std::vector<std::string>{"FightManager.SetGameObjectFade: MeshRenderer 为空"}));
  testsupport::Frames(20);
  EXPECT_FALSE(HasAlpha(rig, "Body/Arm"));
  EXPECT_EQ(engine::Tweens::Count(), 0);

  // A name that finds nothing fails the call, also after entries that would fade.
  EXPECT_THROW(FightManager::SetGameObjectFadeInFadeOut(rig, {"Body/Arm", "Nobody"}, 0.2f, "MeshRenderer", 0),
               engine::ScriptError);
  // The frames run after the throw so that a fade started before it would have had time to write
  // its alpha.
  testsupport::Frames(20);
  EXPECT_FALSE(HasAlpha(rig, "Body/Arm"));
  // Even with an empty name list a null object is a script error, unlike the missing renderer
  // above, which returns 0 and logs.
  EXPECT_THROW(FightManager::SetGameObjectFadeInFadeOut(nullptr, {}, 0.2f, "MeshRenderer", 0), engine::ScriptError);
}

TEST_F(Objects, FadesStartFromTheMaterialsValueAndReplaceARunningFade) {
  GameObject* rig = Rig(true, false, false);
  // The pointer is kept for the whole test, so each read below sees the material that both fades
  // write to.
  auto* material = rig->GetComponent<engine::MeshRenderer>()->material();

  // No value yet: the fixed start, 0 for a fade in.
  FightManager::SetGameObjectFadeInFadeOut(rig, {}, 1.0f, "MeshRenderer", 1);
  testsupport::Frames(1);
  // One frame is 1/60 of the one-second fade, about 0.017 if the fade is linear. The bounds of 0
  // and 0.1 catch a start from 1 or from the end value.
  const float early = material->GetFloat("_Alpha");
  EXPECT_GT(early, 0.0f);
  EXPECT_LT(early, 0.1f);

  // Half way in, a fade out takes over from where the value is, without a jump to 1, and the
  // fade in no longer pulls it up.
  testsupport::Frames(29);
  // Taken 30 frames into a 60-frame fade, so the value lies well away from both ends and a jump to
  // either would show.
  const float half = material->GetFloat("_Alpha");
  FightManager::SetGameObjectFadeInFadeOut(rig, {}, 1.0f, "MeshRenderer", 0);
  testsupport::Frames(1);
  EXPECT_LE(material->GetFloat("_Alpha"), half);
  EXPECT_GT(material->GetFloat("_Alpha"), half - 0.1f);
  // 80 frames outlast the new one-second fade and also the half second the old one had left. Had
  // the old fade survived, it could have pulled the value up again.
  testsupport::Frames(80);
  EXPECT_NEAR(material->GetFloat("_Alpha"), 0.1f, 1e-4f);
  EXPECT_EQ(engine::Tweens::Count(), 0);
}

TEST_F(Objects, DoRotateTurnsTheWholeDifferenceLoopsAndCallsBackOnce) {
  GameObject* o = GameObject::Create("Spinner");
  Lua().SetGlobal("spinner", o);
  // The target is 720 degrees about y in 0.5 s, run for 2 cycles, so the whole rotation takes one
  // second or 60 frames.
  Run("done = 0; FightManager.GetInstance():DoRotate(spinner, 0, 720, 0, 0.5, 2, 1, function() done = done + 1 end)");
  // Linear, half of the first cycle: 360 degrees turned, which reads as 0 (not the shortest
  // way to 720, which would not move at all).
  testsupport::Frames(15);
  // DeltaAngle compares around the circle, so a reading of 359.9 counts as 0.1 away from 0 and not
  // as nearly a full turn.
  EXPECT_NEAR(engine::math::DeltaAngle(o->transform()->localEulerAngles().y, 0.0f), 0.0f, 1.5f);
  EXPECT_EQ(Run<int>("return done"), 0);
  testsupport::Frames(4);
  // 19 frames are 0.3167 s, or 0.6333 of the cycle: 0.6333 * 720 = 456 degrees, which reads as 96.
  // This check tells a turning object from one standing still, which the reading of 0 cannot.
  EXPECT_NEAR(engine::math::DeltaAngle(o->transform()->localEulerAngles().y, 96.0f), 0.0f, 1.5f);
  testsupport::Frames(45);
  // 64 frames have passed and both cycles ended at frame 60. A count of 1 means the callback
  // belongs to the end of the whole tween and not to each cycle.
  EXPECT_EQ(Run<int>("return done"), 1);
  // A null object is ignored; a failing callback is a line, not a crash of the tween stage.
  EXPECT_NO_THROW(Run("FightManager.GetInstance():DoRotate(nil, 0, 90, 0, 1, 1, 0, nil)"));
  Run("FightManager.GetInstance():DoRotate(spinner, 0, 90, 0, 0.1, 1, 0, function() error('boom') end)");
  testsupport::Frames(10);
  // The 10 frames outlast the 0.1 s turn, so its callback has run. A size of one also shows that
  // the call with nil logged no error.
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("boom"), std::string::npos);
}

TEST_F(Objects, AnEndlessDoRotateReleasesItsScriptFunctionWhenItsTweenDies) {
  struct Case {
    // end is what finishes the tween in this case. The lambdas capture nothing, so they convert to
    // plain function pointers.
    const char* what;
    void (*end)(GameObject*);
  };
  const std::vector<Case> cases = {
      {"object destroyed", [](GameObject* o) { engine::Destroy(o); }},
      {"tween killed", [](GameObject* o) { engine::Tweens::Kill(o->transform()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameObject* o = GameObject::Create("Spinner");
    Lua().SetGlobal("spinner", o);
    // held has weak values and so does not keep f alive. Once the local f is cleared, the tween's
    // callback is the one reference left, and held[1] shows whether it still exists.
    Run(R"(
      held = setmetatable({}, {__mode = "v"})
      local f = function() end
      held[1] = f
      FightManager.GetInstance():DoRotate(spinner, 0, 360, 0, 0.2, -1, 1, f)
      f = nil
      collectgarbage(); collectgarbage()
    )");
    // 60 frames are five cycles of 0.2 s, so the function must survive the ends of cycles, not
    // just the first turn.
    testsupport::Frames(60);
    EXPECT_TRUE(Run<bool>("collectgarbage(); collectgarbage(); return held[1] ~= nil")) << "held while it turns";
    c.end(o);
    // Leaves time for the destroy and the tween stage to be worked through before the function is
    // looked for.
    testsupport::Frames(2);
    EXPECT_TRUE(Run<bool>("collectgarbage(); collectgarbage(); return held[1] == nil"));
    EXPECT_EQ(engine::Tweens::Count(), 0);
  }
}

TEST_F(Objects, PlayAnimationPlaysTheFirstAnimatorBelowFromItsStartAtThePercentSpeed) {
  std::string error;
  // Idle is the default state, so finding "Hit" later can only come from the PlayAnimation call.
  // Both clips last 2 s, which makes the normalized time easy to check.
  auto controller = engine::AnimatorController::FromJson(
      nlohmann::json::parse(R"({"clips": [{"name": "Idle", "length": 2, "loop": true}, {"name": "Hit", "length": 2}],
        "layers": [{"name": "Base", "defaultState": "Idle", "states": [{"name": "Idle", "clip": "Idle"},
                   {"name": "Hit", "clip": "Hit"}]}]})"),
      error);
  ASSERT_TRUE(controller) << error;
  GameObject* root = GameObject::Create("Monster");
  GameObject* model = GameObject::Create("Model");
  model->transform()->SetParent(root->transform(), false);
  auto* animator = model->AddComponent<engine::Animator>();
  animator->set_runtimeAnimatorController(controller);
  // Lets the animator enter its default state first, so that the call has to switch away from a
  // running Idle.
  testsupport::Frames(1);

  FightManager::PlayAnimation(root, "Hit", 50);
  EXPECT_FLOAT_EQ(animator->speed(), 0.5f);
  testsupport::Frames(60);  // one second at half speed: a quarter of the two-second clip
  const auto info = animator->GetCurrentAnimatorStateInfo(0);
  EXPECT_TRUE(info.IsName("Hit"));
  // A frame advances the clip by 0.5 / 60 / 2, about 0.004, so the tolerance allows for a few
  // frames of offset but not for full speed, which would read 0.5.
  EXPECT_NEAR(info.normalizedTime, 0.25f, 0.02f);

  GameObject* bare = GameObject::Create("Bare");
  // An object with no animator below it is passed over quietly; only the null object is a script
  // error.
  EXPECT_NO_THROW(FightManager::PlayAnimation(bare, "Hit", 100));
  EXPECT_THROW(FightManager::PlayAnimation(nullptr, "Hit", 100), engine::ScriptError);
}

TEST_F(Objects, ComponentSizeNodeLookUpsAndParenting) {
  GameObject* box = GameObject::Create("Crate");
  box->AddComponent<engine::BoxCollider>()->set_size(Vector3(1, 2, 3));
  EXPECT_TRUE(Near(FightManager::GetComponentSize(box, "BoxCollider"), Vector3(1, 2, 3)));
  // The text must name the component's own type. A BoxCollider is not found as "Collider", and the
  // answer is then zero, the same as for an object without any collider.
  EXPECT_TRUE(Near(FightManager::GetComponentSize(box, "Collider"), Vector3(0, 0, 0)));
  EXPECT_TRUE(Near(FightManager::GetComponentSize(GameObject::Create("Air"), "BoxCollider"), Vector3(0, 0, 0)));

  GameObject* coin = fm_->CreateGameObject("Coins/Gold", 0, 0, 0, 0, 0, 0);
  GameObject* keyed = GameObject::Create("Keyed");
  auto* table = keyed->AddComponent<engine::NamedNodeTable>();
  // The table stores handles to the general Object type, so an entry may be something other than a
  // GameObject, as "Curve" is with its transform.
  table->Set("Gold", engine::Handle<engine::Object>::From(coin));
  table->Set("Curve", engine::Handle<engine::Object>::From(keyed->transform()));
  EXPECT_EQ(FightManager::GetCollectNode(keyed, "Gold"), coin);
  EXPECT_EQ(FightManager::GetCollectNode(keyed, "Curve"), nullptr);  // not a scene object
  EXPECT_EQ(FightManager::GetCollectNode(keyed, "Silver"), nullptr);
  // A missing key answers null, but an object with no table at all is a script error.
  EXPECT_THROW(FightManager::GetCollectNode(box, "Gold"), engine::ScriptError);

  // Parenting keeps the world pose.
  GameObject* holder = GameObject::Create("Holder");
  holder->transform()->set_position(Vector3(10, 0, 0));
  coin->transform()->set_position(Vector3(1, 1, 1));
  FightManager::SetParent("Holder", coin);
  EXPECT_EQ(coin->transform()->parent(), holder->transform());
  EXPECT_TRUE(Near(coin->transform()->position(), Vector3(1, 1, 1)));
  // The holder stands at x = 10, so keeping the world x of 1 needs a local x of 1 - 10 = -9.
  EXPECT_TRUE(Near(coin->transform()->localPosition(), Vector3(-9, 1, 1)));
  EXPECT_THROW(FightManager::SetParent("Nobody", coin), engine::ScriptError);
  FightManager::SetParentByObj(box, coin);
  EXPECT_EQ(coin->transform()->parent(), box->transform());
  EXPECT_TRUE(Near(coin->transform()->position(), Vector3(1, 1, 1)));
}

TEST_F(Objects, NullObjectsAreIgnoredOrFailByOperation) {
  // SetParentByObj appears in both lists: with a null child it does nothing whatever the parent
  // is, while a null parent for a real child fails.
  const auto ignored = {
      "m:SetGameObjectPosition(nil, 1, 2, 3)", "m:SetGameObjectLocalPosition(nil, 1, 2, 3)",
      "m:SetGameObjectRotation(nil, 1, 2, 3)", "m:SetParent('Map', nil)", "m:SetParentByObj(nil, nil)",
      "m:Print()", "m:ExecuteLua('x = 1')",
  };
  for (const char* call : ignored) {
    SCOPED_TRACE(call);
    EXPECT_NO_THROW(Run(std::string("local m = FightManager.GetInstance(); ") + call));
  }
  // ExecuteLua is accepted but does not run its chunk, so the global x stays unset.
  EXPECT_TRUE(Run<bool>("return x == nil"));
  Lua().SetGlobal("child", GameObject::Create("Child"));
  const auto failing = {
      "m:SetObjectScale(nil, 2)",          "m:SetGameObjectScale(nil, 2, 1)",
      "m:SetParentByObj(nil, child)",      "m:DestoryGameObject(nil, 0)",
      "m:GetUIPanel(nil)",                 "m:GetComponentSize(nil, 'BoxCollider')",
      "m:PlayAnimation(nil, 'Hit', 100)",  "m:SetGameObjectFadeInFadeOut(nil, {}, 1, 'MeshRenderer', 1)",
      "m:IgnoreLayerCollision('Default', 'NoSuchLayer', true)",
  };
  for (const char* call : failing) {
    SCOPED_TRACE(call);
    // pcall turns the script error into a false first result, so Run itself returns normally and
    // the loop can go on to the next call.
    EXPECT_FALSE(Run<bool>(std::string("return pcall(function() local m = FightManager.GetInstance(); ") + call +
                           " end)"));
  }
}

TEST_F(Objects, UIPanelsAnswerTheirRootAndComponentsMoveInToolkitCoordinates) {
  // A panel not built yet answers nil; an object without panel is a script error.
  GameObject* holder = GameObject::Create("Holder");
  holder->AddComponent<engine::ui::UIPanel>();
  Lua().SetGlobal("holder", holder);
  Lua().SetGlobal("bare", GameObject::Create("Bare"));
  // No frame has run since the panel was added, so it has no root yet, and that is answered with
  // nil instead of an error.
  EXPECT_TRUE(Run<bool>("return FightManager.GetInstance():GetUIPanel(holder) == nil"));
  EXPECT_FALSE(Run<bool>("return pcall(function() FightManager.GetInstance():GetUIPanel(bare) end)"));

  auto view = std::make_shared<engine::ui::GComponent>("View");
  Lua().SetGlobal("view", view);
  Run("FightManager.GetInstance():SetUIPosition(view, 120, -40, 7)");
  EXPECT_FLOAT_EQ(view->x(), 120.0f);
  // The y value arrives with its sign unchanged: the position goes straight into toolkit
  // coordinates, without a flip.
  EXPECT_FLOAT_EQ(view->y(), -40.0f);
  EXPECT_FALSE(Run<bool>("return pcall(function() FightManager.GetInstance():SetUIPosition(nil, 1, 2, 3) end)"));
}

TEST_F(Objects, ScaleDestroyLayersQuitAndTheVideoRequest) {
  GameObject* o = GameObject::Create("Grower");
  FightManager::SetObjectScale(o, 2);
  EXPECT_TRUE(Near(o->transform()->localScale(), Vector3(2, 2, 2)));
  FightManager::SetGameObjectScale(o, 4, 0.5f);
  // 40 frames outlast the 0.5 s tween from 2 to 4, so the end value is checked.
  testsupport::Frames(40);
  EXPECT_TRUE(Near(o->transform()->localScale(), Vector3(4, 4, 4)));

  FightManager::DestoryGameObject(o, 0.5f);
  testsupport::Frames(20);
  // 20 frames are 0.33 s, inside the 0.5 s delay; the next 20 bring it to 0.67 s. The object is
  // then sought by name, since o must not be used once it is destroyed.
  EXPECT_EQ(GameObject::Find("Grower"), o);
  testsupport::Frames(20);
  EXPECT_EQ(GameObject::Find("Grower"), nullptr);

  const int water = engine::LayerMask::NameToLayer("Water"), ui = engine::LayerMask::NameToLayer("UI");
  FightManager::IgnoreLayerCollision("Water", "UI", true);
  EXPECT_TRUE(engine::Physics::GetIgnoreLayerCollision(water, ui));
  // The names are swapped on purpose: a pair of layers has one setting, whichever is named first.
  FightManager::IgnoreLayerCollision("UI", "Water", false);
  EXPECT_FALSE(engine::Physics::GetIgnoreLayerCollision(water, ui));

  Run("FightManager.GetInstance():TryWatchVideo(1, 2, 3, 'video', '0')");
  EXPECT_NE(std::find(lines_.begin(), lines_.end(), "视频开始加载"), lines_.end());
  // Checked before the exit call, so that a request left over from elsewhere cannot make the last
  // line pass.
  EXPECT_FALSE(engine::Application::quitRequested());
  Run("FightManager.GetInstance():ExitApplication()");
  EXPECT_TRUE(engine::Application::quitRequested());
}

}  // namespace
}  // namespace battletest
