// The combatant's audio, shadow, skill-level effect, state effect and foot-sync operations,
// and the afterimage trail's materials and draws.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "combatants/AnimatorHooks.h"
#include "combatants/FightMember.h"
#include "engine/audio/audio.h"
#include "engine/core/game_object.h"
#include "engine/core/hash.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/physics/colliders.h"
#include "engine/render/material.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderer.h"
#include "host/GameRoot.h"
#include "host/SceneObjectHelper.h"
#include "tests/combatants/combatants_fixture.h"
#include "tests/support/engine_world.h"

namespace {

using engine::GameObject;
using engine::Vector3;

// Fires the host's update hook in the update stage, as the host object does in the game.
class UpdatePump : public engine::ScriptBehaviour {
public:
  UpdatePump() { messages_ = kUpdate; }
  const char* TypeName() const override { return "UpdatePump"; }

protected:
  void Update() override { GameLoop::onUpdate.Fire(); }
};

// Each test starts with combatant 3 built from the Hooks/Fighter model. Node and EffectOn look up
// parts of that model by name and give null when the node or component is absent, so the tests
// assert on the result before using it.
class HooksTest : public combatants_test::BattleTest {
protected:
  void SetUp() override {
    BattleTest::SetUp();
    // Work hung on GameLoop::onUpdate runs during testsupport::Frames through this object, so it
    // has to exist before the first frame.
    GameObject::Create("UpdatePump")->AddComponent<UpdatePump>();
    hero = fm->CreateFightMember(3, "Hooks/Fighter", 0, 0, 0, 0, 0, 0);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use hero without
    // checking it again.
    ASSERT_TRUE(hero && hero->GetGameObject());
  }
  GameObject* Node(const std::string& name) const {
    engine::Transform* t = SceneObjectHelper::FindFrist(hero->GetGameObject()->transform(), name);
    return t ? t->gameObject() : nullptr;
  }
  AnimationEffect* EffectOn(const std::string& node) const {
    GameObject* go = Node(node);
    return go ? go->GetComponent<AnimationEffect>() : nullptr;
  }
  std::shared_ptr<FightMember> hero;
};

// Counts entries of type Error only; a warning with the same text does not add to the number.
int ErrorsContaining(const engine::LogCapture& log, const std::string& text) {
  int n = 0;
  for (const auto& e : log.entries())
    if (e.type == engine::LogType::Error && e.message.find(text) != std::string::npos) ++n;
  return n;
}

TEST_F(HooksTest, PlayAudioTakesABuiltInClipOrPlaysNothing) {
  engine::AudioSource* source = hero->audioSource.get();
  ASSERT_NE(source, nullptr);
  // The rows run on one source and their order matters: "hit" comes first so that "missing" has a
  // clip to clear, and the last row shows that playing works again after two failed names. The
  // loop flag is taken over even when no clip is found.
  struct Case {
    const char* name;
    bool loop;
    const char* clip;  // null: none
  } cases[] = {{"hit", true, "Audio/hit"}, {"missing", false, nullptr}, {"notaclip", true, nullptr}, {"hit", false, "Audio/hit"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hero->PlayAudio(c.name, c.loop);
    EXPECT_EQ(source->loop, c.loop);
    if (c.clip == nullptr) {
      EXPECT_EQ(source->clip(), nullptr) << "the earlier clip is cleared";
      EXPECT_FALSE(source->isPlaying());
    } else {
      ASSERT_NE(source->clip(), nullptr);
      EXPECT_EQ(source->clip()->name(), c.clip);
      EXPECT_TRUE(source->isPlaying());
    }
  }
  // Destroying the source at once leaves the combatant's handle to it empty for the next call.
  engine::DestroyImmediate(source);
  hero->PlayAudio("hit", true);  // no source: nothing
}

TEST_F(HooksTest, ATouchStartsTheWalkSoundOnlyOnASilentSource) {
  engine::AudioSource* source = hero->audioSource.get();
  ASSERT_NE(source, nullptr);
  hero->TouchBegin(10, 0);
  ASSERT_NE(source->clip(), nullptr);
  EXPECT_EQ(source->clip()->name(), "Audio/hero_walk");
  EXPECT_TRUE(source->loop);
  EXPECT_TRUE(source->isPlaying());
  // Replaces the walk sound with a clip that is still playing when the second touch arrives.
  hero->PlayAudio("hit", false);
  hero->TouchBegin(20, 0);
  EXPECT_EQ(source->clip()->name(), "Audio/hit") << "a playing clip is kept";
  // The end of the touch clears whatever the source holds, here "hit" and not the walk sound.
  hero->TouchEnd();
  EXPECT_EQ(source->clip(), nullptr);
  EXPECT_FALSE(source->isPlaying());
}

TEST_F(HooksTest, ShadowsOfTheBodySwitchAndModelsWithoutOneAreLeftAlone) {
  auto* skinned = Node("Body")->GetComponent<engine::SkinnedMeshRenderer>();
  ASSERT_NE(skinned, nullptr);
  hero->SetShadowActive(false);
  EXPECT_EQ(skinned->shadowCastingMode, engine::ShadowCastingMode::Off);
  hero->SetShadowActive(true);
  EXPECT_EQ(skinned->shadowCastingMode, engine::ShadowCastingMode::On);

  auto walker = fm->CreateFightMember(4, "Motion/Walker", 3, 0, 0, 0, 0, 0);  // its "Body" has no renderer
  ASSERT_TRUE(walker && walker->GetGameObject());
  walker->SetShadowActive(false);
  // A combatant that was never given a model; like the walker above, it only has to come through
  // the call.
  FightMember empty;
  empty.SetShadowActive(false);
}

TEST_F(HooksTest, SkillLevelsSwapTheEffectOfTheMatchingTriggerOnly) {
  AnimationEffect* hand = EffectOn("Hand");
  AnimationEffect* off = EffectOn("Off");
  ASSERT_TRUE(hand && off);
  ASSERT_NE(hand->m_effect.get(), nullptr) << "made at creation from the first template";
  // rfind with position 0 is a prefix test, which ignores whatever follows the template's name in
  // the instance's name.
  EXPECT_EQ(hand->m_effect->name().rfind("Lv1", 0), 0u);
  EXPECT_EQ(hand->Level, -1);

  // The rows build on each other, since each starts from the level the row before it left. Going
  // from 2 to 9 still swaps although both show Lv2: the level itself is compared, and only the
  // choice of template is limited to the last one.
  struct Case {
    const char* trigger;
    int level;
    const char* instance;  // name prefix of the hand's effect after the call
    bool swapped;
  } cases[] = {
      {"Attack6_2", 2, "Lv2", true},
      {"Attack6_2", 2, "Lv2", false},  // the same level: kept
      {"Attack1", 1, "Lv2", false},    // another trigger: ignored
      {"Attack6_2", 9, "Lv2", true},   // past the last template: the last
      {"Attack6_2", 0, "Lv1", true},   // below 1: the first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.trigger) + " " + std::to_string(c.level));
    // Keeps a handle to the old instance, because a name cannot tell one Lv2 instance from the
    // next; after the call it shows whether the instance was replaced and later whether it is
    // gone.
    engine::Handle<GameObject> before = hand->m_effect;
    hero->SetSkillLevel(c.trigger, c.level);
    GameObject* after = hand->m_effect.get();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->name().rfind(c.instance, 0), 0u) << after->name();
    EXPECT_EQ(!(hand->m_effect == before), c.swapped);
    // The list of particle systems must be rebuilt with the instance: the Lv2 template has two of
    // them, the Lv1 template one.
    EXPECT_EQ(hand->particleSystem.size(), std::string(c.instance) == "Lv2" ? 2u : 1u);
    // The old instance is looked for only after a frame, which gives its destruction time to take
    // effect.
    testsupport::Frames(1);
    EXPECT_EQ(before.get() == nullptr, c.swapped) << "the old instance is destroyed";
  }
  EXPECT_EQ(hero->effects.size(), 2u) << "inactive nodes are collected too";
  // The level must also reach the effect on the inactive node "Off", which keeps it for later.
  hero->SetSkillLevel("Attack6_2", 3);
  EXPECT_EQ(off->Level, 3);
}

TEST_F(HooksTest, AnEffectNodeWithoutTemplatesMakesNothingAndSaysSo) {
  engine::LogCapture log;
  GameObject* node = GameObject::Create("Bare");
  auto* effect = node->AddComponent<AnimationEffect>();
  ASSERT_NE(effect, nullptr);
  // SetLevel takes the hash of the trigger's name. The level is stored even though there is no
  // template to make an effect from.
  effect->SetLevel(engine::StringToHash("Attack6_2"), 3);
  // Goes through activation once more, which must also cope with the missing templates.
  node->SetActive(false);
  node->SetActive(true);
  EXPECT_EQ(effect->m_effect.get(), nullptr);
  EXPECT_TRUE(effect->particleSystem.empty());
  EXPECT_EQ(effect->Level, 3);
  EXPECT_TRUE(log.HasContaining(engine::LogType::Warning, "AnimationEffect on 'Bare': no effect templates"));
}

TEST_F(HooksTest, AnEffectNodeBecomingActiveRestartsItsEffectOnItsPose) {
  AnimationEffect* hand = EffectOn("Hand");
  ASSERT_NE(hand, nullptr);
  GameObject* fx = hand->m_effect.get();
  ASSERT_NE(fx, nullptr);
  auto* ps = fx->GetComponent<engine::ParticleSystem>();
  ASSERT_NE(ps, nullptr);
  // Five frames of 0.1 s bring the effect to about 0.5 s, so that a restart shows as a time near
  // 0.
  testsupport::Frames(5, 0.1f);
  ASSERT_GT(ps->time(), 0.3f);
  // The effect has no parent and stays behind when the model moves, so matching positions
  // afterwards prove that activation placed it anew.
  hero->GetGameObject()->transform()->set_position(Vector3(2, 0, 0));
  hand->gameObject()->SetActive(false);
  hand->gameObject()->SetActive(true);
  EXPECT_LT(ps->time(), 1e-4f);
  EXPECT_TRUE(ps->isPlaying());
  EXPECT_EQ(fx->transform()->position(), hand->transform()->position());
  EXPECT_EQ(fx->transform()->parent(), nullptr);

  // With isSyncPosition the effect hangs under the node's parent; it goes with its node.
  AnimationEffect* off = EffectOn("Off");
  off->gameObject()->SetActive(true);
  GameObject* synced = off->m_effect.get();
  ASSERT_NE(synced, nullptr);
  EXPECT_EQ(synced->transform()->parent(), off->transform()->parent());
  // This effect is not a child of its node, so destroying the node does not remove it through the
  // hierarchy; the component has to take it along.
  engine::Handle<GameObject> fxHandle = hand->m_effect;
  engine::DestroyImmediate(hand->gameObject());
  testsupport::Frames(1);
  EXPECT_EQ(fxHandle.get(), nullptr);
}

TEST_F(HooksTest, AStateEffectAppearsAtTheAnimatorEachEntryAndAMissingTemplateIsReportedOnce) {
  // Moved off the origin so that an effect left at the default position would be noticed.
  hero->animator->transform()->set_position(Vector3(1, 0, 2));
  for (int entry = 1; entry <= 2; ++entry) {
    SCOPED_TRACE(entry);
    hero->SetAnimationTrigger("Cast", 100);
    testsupport::Frames(2, 0.05f);
    auto* effect = hero->animator->GetBehaviour<Playeffect>();
    ASSERT_NE(effect, nullptr);
    // Each entry adds a new instance to the list: one after the first pass, two after the second.
    ASSERT_EQ(effect->spawned.size(), static_cast<std::size_t>(entry));
    GameObject* spark = effect->spawned.back().get();
    ASSERT_NE(spark, nullptr);
    EXPECT_EQ(spark->transform()->position(), Vector3(1, 0, 2));
    EXPECT_NE(spark->GetComponent<engine::ParticleSystem>(), nullptr);
    // One second lets the Cast state finish; without the return to Idle the next trigger would not
    // give a fresh entry.
    testsupport::Frames(20, 0.05f);  // back to Idle
  }

  // Made through the registry with its parameters as JSON and entered by hand, so the missing
  // template is met twice without an animator state that uses it.
  auto hook = engine::StateBehaviourRegistry::Create("Playeffect", nlohmann::json{{"effect", "Hooks/Nothing"}});
  ASSERT_NE(hook, nullptr);
  engine::LogCapture log;
  engine::AnimatorStateInfo info;
  hook->OnStateEnter(*hero->animator.get(), info, 0);
  hook->OnStateEnter(*hero->animator.get(), info, 0);
  EXPECT_EQ(ErrorsContaining(log, "Playeffect: no effect template under 'Hooks/Nothing'"), 1);
}

TEST_F(HooksTest, FootSyncKeepsTheRootOnTheCharacterNodeAndGroundsItInTheAir) {
  GameObject* character = Node("Character");
  ASSERT_NE(character, nullptr);
  GameObject* bridge = GameObject::Create("Bridge");
  bridge->set_layer(engine::LayerMask::NameToLayer("Bridge"));
  // The box is 1 high and centred at -0.5, which puts its top at height 0; the first row's root
  // height of 0.1 is therefore 0.1 above the surface.
  bridge->transform()->set_position(Vector3(0, -0.5f, 0));
  bridge->AddComponent<engine::BoxCollider>()->set_size(Vector3(20, 1, 20));

  // The second row starts from the root the first one left at (1, 0.1, 0). Adding the local (0,
  // 12, 2) gives (1, 12.1, 2), more than 10 above the bridge, so the root is not pulled down.
  struct Case {
    const char* name;
    Vector3 local;  // of node "Character" before the frame
    Vector3 root;   // the root after it
  } cases[] = {
      {"in the air above the bridge: onto it", {1, 3, 0}, {1, 0.1f, 0}},
      {"beyond the ray's 10 units: where the node is", {0, 12, 2}, {1, 12.1f, 2}},
  };
  hero->AnimationSync();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    character->transform()->set_localPosition(c.local);
    testsupport::Frames(1);
    const Vector3 p = hero->GetGameObject()->transform()->position();
    EXPECT_NEAR(p.x, c.root.x, 1e-3f);
    EXPECT_NEAR(p.y, c.root.y, 1e-3f);
    EXPECT_NEAR(p.z, c.root.z, 1e-3f);
    // The node's offset is moved into the root and then zeroed; left in place, it would be added
    // again in the next frame.
    EXPECT_EQ(character->transform()->localPosition(), Vector3(0.0f));
  }
  hero->AnimationSyncStop();
  testsupport::Frames(1);
  const Vector3 kept = hero->GetGameObject()->transform()->position();
  // With the sync stopped the offset stays on the node, and the root must not take it over.
  character->transform()->set_localPosition(Vector3(0, 0, 4));
  testsupport::Frames(3);
  EXPECT_EQ(hero->GetGameObject()->transform()->position(), kept);
  EXPECT_EQ(character->transform()->localPosition(), Vector3(0, 0, 4));
}

TEST_F(HooksTest, AfterimagesCarryTheirOwnFadingMaterialAndAreDrawnOnTheTrailsLayer) {
  GameObject* go = GameObject::Create("Body");
  go->set_layer(engine::LayerMask::NameToLayer("Player"));
  auto* trail = go->AddComponent<AboutVFXGhostTrail>();
  trail->ghostMaterial = std::make_shared<engine::Material>("Ghost");
  trail->ghostMaterial->SetFloat("_Opacity", 0.25f);
  trail->openGhostTrail = true;
  trail->lifeTime = 0.45f;
  trail->fadeTime = 0.25f;
  // Frames of 0.1 s: one afterimage every other frame, the first in frame 2; each is drawn at
  // full opacity while younger than 0.45 s, then loses 0.4 of it per frame.
  struct Row {
    int frame;
    std::size_t live;
    float firstOpacity;  // of the oldest afterimage's material
  } rows[] = {{2, 1, 1.0f}, {6, 3, 1.0f}, {7, 3, 0.6f}, {8, 4, 0.2f}, {9, 3, 0.6f}};
  // The first afterimage, made in frame 2, is 0.4 s old in frame 6 and still at 1. It then loses
  // 0.1 / 0.25 = 0.4 per frame: 0.6 in frame 7, 0.2 in frame 8, gone in frame 9. There the one
  // from frame 4 is the oldest, at 0.6, with those from frames 6 and 8 behind it.
  int frame = 0;
  for (const Row& r : rows) {
    // Rows name frames counted from the start, so only the difference is advanced and the rows
    // must be in ascending order.
    while (frame < r.frame) {
      trail->Advance(0.1f);
      ++frame;
    }
    SCOPED_TRACE(r.frame);
    ASSERT_EQ(trail->ghostList.size(), r.live);
    ASSERT_EQ(trail->draws.size(), r.live);
    ASSERT_TRUE(trail->ghostList.front().Mat);
    EXPECT_NEAR(trail->ghostList.front().Mat->GetFloat("_Opacity"), r.firstOpacity, 1e-4f);
    EXPECT_EQ(trail->draws.front().material, trail->ghostList.front().Mat.get());
    EXPECT_EQ(trail->draws.front().layer, go->layer());
  }
  EXPECT_FLOAT_EQ(trail->ghostMaterial->GetFloat("_Opacity"), 0.25f) << "the shared material is not touched";
  // Each afterimage needs a material of its own, or fading the oldest would fade the others with
  // it.
  EXPECT_NE(trail->ghostList[0].Mat, trail->ghostList[1].Mat);
  trail->openGhostTrail = false;
  // Lifetime and fade add up to 0.7 s, so 0.9 s without new afterimages outlasts the youngest.
  for (int f = 0; f < 9; ++f) trail->Advance(0.1f);
  EXPECT_TRUE(trail->ghostList.empty());
  EXPECT_TRUE(trail->draws.empty());
}

TEST_F(HooksTest, TheOperationsAreReachedFromTheScripts) {
  GameRoot::BindScripts(*lua);
  // The script looks up member 3, the same object as hero, so its calls can be checked from this
  // side. A script error would keep it from returning "done".
  EXPECT_EQ(lua->DoString<std::string>(R"(
    local m = FightManager.GetInstance():GetFightMember(3)
    m:PlayAudio("hit", true)
    m:SetShadowActive(false)
    m:SetSkillLevel("Attack6_2", 2)
    m:AnimationSync()
    m:AnimationSyncStop()
    return "done"
  )"),
            "done");
  ASSERT_NE(hero->audioSource->clip(), nullptr);
  EXPECT_EQ(hero->audioSource->clip()->name(), "Audio/hit");
  EXPECT_TRUE(hero->audioSource->loop);
  EXPECT_EQ(Node("Body")->GetComponent<engine::SkinnedMeshRenderer>()->shadowCastingMode, engine::ShadowCastingMode::Off);
  EXPECT_EQ(EffectOn("Hand")->Level, 2);
}

}  // namespace
