/*
 * Checks the visual effect component and the line renderer as plain state holders. Effects are
 * looked up through an object tree, take named values, and count how often they are played; line
 * points are set and read by index. Most steps run without a frame, since the calls take effect at
 * once. Bad input such as a null root, an unknown name or an index outside the points gives an
 * empty result, and a bad write also logs an error.
 */
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/render/visual_effect.h"
#include "tests/support/engine_world.h"

namespace engine {
namespace {

class VisualEffectTest : public testsupport::EngineTest {};

// Graphs are listed in pre-order whatever is shown, so graph i of a model is always the same.
TEST_F(VisualEffectTest, GraphsAreFoundInPreOrderShownOrNot) {
  GameObject* root = GameObject::Create("Model");
  auto child = [](GameObject* parent, const char* name) {
    GameObject* go = GameObject::Create(name);
    go->transform()->SetParent(parent->transform(), false);
    return go;
  };
  GameObject* a = child(root, "A");
  GameObject* a1 = child(a, "A1");
  GameObject* b = child(root, "B");
  // The effects are added in the order A1, B, A, root, so a result in tree order cannot come from
  // the order of creation.
  auto* fa1 = a1->AddComponent<VisualEffect>();
  auto* fb = b->AddComponent<VisualEffect>();
  auto* fa = a->AddComponent<VisualEffect>();
  auto* froot = root->AddComponent<VisualEffect>();
  a->SetActive(false);
  // A is hidden and A1 lies below it, yet both are listed, each parent ahead of its children.
  EXPECT_EQ(VisualEffect::InHierarchy(root), (std::vector<VisualEffect*>{froot, fa, fa1, fb}));
  EXPECT_EQ(VisualEffect::FirstInHierarchy(b), fb);
  EXPECT_TRUE(VisualEffect::InHierarchy(nullptr).empty());
  EXPECT_EQ(VisualEffect::FirstInHierarchy(child(root, "Empty")), nullptr);
}

TEST_F(VisualEffectTest, PropertiesPlayAndLinePoints) {
  GameObject* go = GameObject::Create("Beam");
  auto* fx = go->AddComponent<VisualEffect>();
  EXPECT_EQ(fx->GetVector3("EndPoint"), Vector3(0.0f)) << "never set";
  EXPECT_FALSE(fx->HasVector3("EndPoint"));
  fx->SetVector3("EndPoint", Vector3(1, 2, 3));
  fx->SetVector3("EndPoint", Vector3(4, 5, 6));
  fx->SetFloat("Width", 0.5f);
  EXPECT_EQ(fx->GetVector3("EndPoint"), Vector3(4, 5, 6));
  EXPECT_EQ(fx->GetFloat("Width"), 0.5f);
  EXPECT_EQ(fx->GetFloat("Other"), 0.0f);
  fx->Play();
  // Playing while already playing counts again, hence two plays.
  fx->Play();
  EXPECT_TRUE(fx->isPlaying());
  EXPECT_EQ(fx->playCount(), 2);
  fx->Stop();
  EXPECT_FALSE(fx->isPlaying());

  auto* line = go->AddComponent<LineRenderer>();
  line->set_positionCount(2);
  line->SetPosition(1, Vector3(0, 0, 5));
  EXPECT_EQ(line->GetPosition(1), Vector3(0, 0, 5));
  LogCapture log;
  // With two points the valid indexes are 0 and 1, so 2 is the first one refused.
  line->SetPosition(2, Vector3(1.0f));
  EXPECT_TRUE(log.HasContaining(LogType::Error, "LineRenderer.SetPosition: index 2"));
  EXPECT_EQ(line->GetPosition(-1), Vector3(0.0f));
  // A negative count ends as zero points.
  line->set_positionCount(-3);
  EXPECT_EQ(line->positionCount(), 0);
}

TEST_F(VisualEffectTest, AGraphThatPlaysOnAwakePlaysWhenShownAndCopiesItsFlag) {
  GameObject* go = GameObject::Create("Flash");
  // Hidden first, so the flag is set before the object is shown for the first time.
  go->SetActive(false);
  auto* fx = go->AddComponent<VisualEffect>();
  fx->playOnAwake = true;
  EXPECT_FALSE(fx->isPlaying());
  go->SetActive(true);
  EXPECT_TRUE(fx->isPlaying());
  GameObject* copy = Instantiate(go);
  ASSERT_NE(copy->GetComponent<VisualEffect>(), nullptr);
  EXPECT_TRUE(copy->GetComponent<VisualEffect>()->playOnAwake);
}

}  // namespace
}  // namespace engine
