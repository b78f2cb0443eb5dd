// Templates made by the bundle packer carry the components of the animation, render, audio and
// path-finding modules, with their asset references.

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/animation/animator.h"
#include "engine/assets/asset_bundle.h"
#include "engine/audio/audio.h"
#include "engine/core/frame_driver.h"
#include "engine/core/hash.h"
#include "engine/core/instantiate.h"
#include "engine/pathfinding/ai_path.h"
#include "engine/pathfinding/astar_path.h"
#include "engine/render/camera.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderer.h"
#include "tests/support/engine_world.h"

namespace engine {
namespace {

// The folder comes from the environment, with the working directory as the fallback when the
// variable is not set.
std::string Data(const std::string& name) {
  const char* dir = std::getenv("GAME_TEST_DATA");
  return std::string(dir ? dir : ".") + "/bundles/" + name;
}

class TemplateTest : public testsupport::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    bundle = AssetBundle::LoadFromFile(Data("fighter.ab"));
    ASSERT_TRUE(bundle);
  }
  void TearDown() override {
    // TearDown also runs after the assertion in SetUp has failed, and then there is no bundle to
    // unload.
    if (bundle) bundle->Unload(true);
    EngineTest::TearDown();
  }
  std::shared_ptr<AssetBundle> bundle;
};

// Two copies are made from one template: the first is checked component by component, the second
// shows what copies share. The expected numbers are those packed into the bundle, so a change to
// its source content has to be matched here.
TEST_F(TemplateTest, ACombatantTemplateCarriesItsModulesComponents) {
  auto hero = bundle->LoadAsset<GameObject>("Hero");
  ASSERT_TRUE(hero);
  GameObject* a = Instantiate(hero.get(), Vector3(0.0f), QuaternionIdentity());
  GameObject* b = Instantiate(hero.get(), Vector3(0.0f), QuaternionIdentity());
  ASSERT_TRUE(a && b);

  Animator* animator = a->GetComponentInChildren<Animator>();
  ASSERT_TRUE(animator);
  EXPECT_EQ(animator->gameObject()->name(), "Character");
  // An animator starts with speed 1, so 1.5 shows that the value came from the template.
  EXPECT_FLOAT_EQ(animator->speed(), 1.5f);
  ASSERT_TRUE(animator->runtimeAnimatorController());
  // This compares pointers: the template's reference and a load by name must lead to the same
  // controller object, not to two equal ones.
  EXPECT_EQ(animator->runtimeAnimatorController(), bundle->LoadAsset<AnimatorController>("HeroController"));
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
  animator->Play("Die");
  EXPECT_EQ(animator->GetCurrentAnimatorStateInfo(0).shortNameHash, StringToHash("Die"));
  // Both copies share the controller's clips.
  EXPECT_EQ(b->GetComponentInChildren<Animator>()->runtimeAnimatorController()->animationClips()[0],
            animator->runtimeAnimatorController()->animationClips()[0]);
  // An inline controller: read from the node, shared by the copies too.
  Animator* inlineA = a->transform()->Find("Inline")->gameObject()->GetComponent<Animator>();
  Animator* inlineB = b->transform()->Find("Inline")->gameObject()->GetComponent<Animator>();
  ASSERT_TRUE(inlineA && inlineA->runtimeAnimatorController());
  EXPECT_TRUE(inlineA->GetCurrentAnimatorStateInfo(0).IsName("Spin"));
  // Equal pointers mean the inline data was not parsed into a separate controller for each copy.
  EXPECT_EQ(inlineA->runtimeAnimatorController(), inlineB->runtimeAnimatorController());

  // Find takes a path of child names separated by slashes, relative to the transform it is called
  // on.
  auto* body = a->transform()->Find("Character/Body")->gameObject()->GetComponent<SkinnedMeshRenderer>();
  ASSERT_TRUE(body);
  EXPECT_EQ(body->shadowCastingMode, ShadowCastingMode::Off);
  EXPECT_EQ(body->localBounds.extents, Vector3(0.5f, 1.0f, 0.25f));
  ASSERT_TRUE(body->sharedMaterial());
  EXPECT_EQ(body->sharedMaterial()->shader(), "Custom/Character");
  EXPECT_EQ(body->sharedMaterial()->GetColor("_Color"), Vector4(1.0f, 0.5f, 0.25f, 1.0f));
  // The texture is held by name, so the reference can be checked without loading an image.
  EXPECT_EQ(body->sharedMaterial()->GetTexture("_MainTex"), "hero_diffuse");

  auto* aura = a->transform()->Find("Aura")->gameObject()->GetComponent<ParticleSystem>();
  ASSERT_TRUE(aura);
  EXPECT_FLOAT_EQ(aura->duration, 2.0f);
  EXPECT_FALSE(aura->loop);
  EXPECT_FLOAT_EQ(aura->startLifetimeMultiplier(), 0.5f);
  EXPECT_TRUE(aura->isPlaying());  // playOnAwake
  // The nested system stays stopped although its parent started on awake, so starting is decided
  // for each system by itself.
  EXPECT_FALSE(a->transform()->Find("Aura/Sparks")->gameObject()->GetComponent<ParticleSystem>()->isPlaying());
  EXPECT_TRUE(a->transform()->Find("Aura")->gameObject()->GetComponent<TrailRenderer>());

  auto* audio = a->GetComponent<AudioSource>();
  ASSERT_TRUE(audio && audio->clip());
  EXPECT_FLOAT_EQ(audio->clip()->length(), 1.25f);
  EXPECT_TRUE(audio->loop);
  EXPECT_FLOAT_EQ(audio->volume(), 0.5f);
  // Having a clip and looping does not start the source.
  EXPECT_FALSE(audio->isPlaying());

  auto* agent = a->GetComponent<AIPath>();
  ASSERT_TRUE(agent);
  EXPECT_FLOAT_EQ(agent->maxSpeed, 3.0f);
  EXPECT_FLOAT_EQ(agent->endReachedDistance, 0.5f);
  EXPECT_FLOAT_EQ(a->GetComponent<RVOController>()->radius, 0.75f);

  ASSERT_TRUE(Camera::main());
  // The second copy has an "Eye" as well, yet the main camera is the one of the copy made first.
  EXPECT_EQ(Camera::main()->gameObject(), a->transform()->Find("Eye")->gameObject());
  EXPECT_FLOAT_EQ(Camera::main()->fieldOfView(), 40.0f);
  EXPECT_FLOAT_EQ(Camera::main()->farClipPlane(), 200.0f);
}

// The active graph follows the placed object: there is none while only the template is loaded, one
// after Instantiate, and none again once the object is destroyed.
TEST_F(TemplateTest, AnArenaTemplateBringsTheActiveGraph) {
  auto arena = bundle->LoadAsset<GameObject>("Arena");
  ASSERT_TRUE(arena);
  EXPECT_EQ(AstarPath::active(), nullptr);  // a template is not in a scene
  GameObject* placed = Instantiate(arena.get());
  ASSERT_TRUE(placed && AstarPath::active());
  GridGraph* g = AstarPath::active()->gridGraph();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width(), 8);
  EXPECT_EQ(g->depth(), 6);
  EXPECT_FLOAT_EQ(g->nodeSize(), 2.0f);
  EXPECT_FALSE(g->IsWalkable(1, 2));
  // Eight by six nodes of 2 units span 16 by 12. Centred on the origin, the grid starts at (-8,
  // -6), so the middle of its first node is (-7, -5), which is index 0.
  EXPECT_EQ(g->NodeIndexAt(Vector3(-7.0f, 0.0f, -5.0f)), 0);
  Destroy(placed);
  // A step of zero length is enough to carry out the destruction; no game time has to pass.
  FrameDriver::Step(0.0f);
  EXPECT_EQ(AstarPath::active(), nullptr);
}

}  // namespace
}  // namespace engine
