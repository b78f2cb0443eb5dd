// A pickup's random look: one candidate instantiated under the pickup when it is made, kept
// through disables and enables, and never a second one for a copy of a pickup that chose.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "combatants/GoldRandom.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/core/random.h"
#include "engine/core/transform.h"
#include "tests/support/game_world.h"

namespace {

using engine::GameObject;

// Checks that a pickup makes its look when it wakes and then holds on to it. The fixture creates
// the object inactive, fills the candidate list and only then activates it, so the choice is made
// with the list complete. The first test repeats this for 40 seeds, switching the component and
// then the object off and on and comparing the instance; the second copies a pickup that has
// chosen and also wakes one with no candidates.
class GoldRandomTest : public testsupport::WorldTest {
protected:
  // A pickup with the candidates, made inactive so its fields are set before it wakes.
  GoldRandom* Pickup(std::initializer_list<GameObject*> candidates) {
    GameObject* go = GameObject::Create("Coin");
    go->SetActive(false);
    auto* random = go->AddComponent<GoldRandom>();
    for (GameObject* c : candidates) random->gameObjects.push_back(engine::Handle<GameObject>::From(c));
    go->SetActive(true);
    return random;
  }
  GameObject* Candidate(const char* name) {
    GameObject* go = GameObject::Create(name);
    // Candidates stand away from the origin, so a zero local position on the instance shows that
    // the pickup placed it and did not keep the candidate's position.
    go->transform()->set_position(engine::Vector3(5.0f, 5.0f, 5.0f));
    return go;
  }
  static int ShownChildren(const GameObject* go) {
    int shown = 0;
    for (int i = 0; i < go->transform()->childCount(); ++i)
      if (go->transform()->GetChild(i)->gameObject()->activeSelf()) ++shown;
    return shown;
  }
};

TEST_F(GoldRandomTest, ThreeCandidatesShowExactlyOneTheSameAfterDisableAndEnable) {
  GameObject* looks[] = {Candidate("Gold"), Candidate("Silver"), Candidate("Gem")};
  std::set<std::string> chosen;
  // A fixed seed per round makes the choices repeatable, and the rounds together must turn up all
  // three names.
  for (int seed = 1; seed <= 40; ++seed) {
    engine::Random::InitState(seed);
    GoldRandom* random = Pickup({looks[0], looks[1], looks[2]});
    GameObject* coin = random->gameObject();
    GameObject* look = random->CurrentInstance.get();
    ASSERT_NE(look, nullptr);
    ASSERT_EQ(coin->transform()->childCount(), 1);
    EXPECT_EQ(look->transform()->parent(), coin->transform());
    EXPECT_EQ(look->transform()->localPosition(), engine::Vector3(0.0f)) << "placed on the pickup";
    EXPECT_TRUE(look->activeSelf());
    chosen.insert(look->name());

    random->set_enabled(false);
    EXPECT_FALSE(look->activeSelf()) << "hidden while disabled";
    random->set_enabled(true);
    coin->SetActive(false);
    coin->SetActive(true);
    EXPECT_EQ(random->CurrentInstance.get(), look) << "the same look after disable and enable";
    EXPECT_TRUE(look->activeSelf());
    EXPECT_EQ(ShownChildren(coin), 1);
    // The candidates are not children of the coin, so they outlive it and serve the next seed.
    engine::DestroyImmediate(coin);
  }
  // The "(Clone)" suffix shows that an instance was made and the candidate itself was not moved
  // under the coin.
  EXPECT_EQ(chosen, (std::set<std::string>{"Gold(Clone)", "Silver(Clone)", "Gem(Clone)"})) << "each candidate can be chosen";
}

TEST_F(GoldRandomTest, ACopyKeepsItsCopiedLookAndAnEmptyListMakesNone) {
  GoldRandom* random = Pickup({Candidate("Gold"), Candidate("Silver"), Candidate("Gem")});
  // The original has already chosen, so its child is copied along with it; choosing again on
  // waking would leave the copy with two children.
  GameObject* copy = engine::Instantiate(random->gameObject());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->transform()->childCount(), 1) << "a copy does not choose a second look";
  // The copied handle must lead to the copy's own child, not to the look under the original.
  EXPECT_EQ(copy->GetComponent<GoldRandom>()->CurrentInstance.get(), copy->transform()->GetChild(0)->gameObject());

  GoldRandom* none = Pickup({});
  EXPECT_EQ(none->CurrentInstance.get(), nullptr);
  EXPECT_EQ(none->gameObject()->transform()->childCount(), 0);
  // There is no instance to hide or show here, so both calls only have to get past the empty
  // handle.
  none->set_enabled(false);
  none->set_enabled(true);
}

}  // namespace
