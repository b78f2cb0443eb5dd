// The demo game's own data folder, booted in its battle scene and run frame by frame until the
// game quits itself: two battles fought to the end, each torn down to empty registries, with
// ragdolls, coins collected by the hero and the camera following, and no error or miss line.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "battle/FightManager.h"
#include "combatants/FightMember.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/physics/rigidbody.h"
#include "tests/support/game_world.h"

#ifndef GAME_DEMO_DATA
#error "GAME_DEMO_DATA names the demo's packaged data folder"
#endif

namespace {

using engine::GameObject;

class DemoBattle : public testsupport::ScenarioTest {
protected:
  // Monsters whose skeleton carries a live (non-kinematic) body, fallen as ragdolls, with the
  // height of their hips.
  static std::map<int, float> Ragdolls(FightManager* fm) {
    std::map<int, float> hipsY;
    for (const auto& [id, member] : fm->MemberDict) {
      GameObject* model = member ? member->GetGameObject() : nullptr;
      engine::Transform* hips = model ? model->transform()->Find("Hips") : nullptr;
      auto* body = hips ? hips->gameObject()->GetComponent<engine::Rigidbody>() : nullptr;
      if (body != nullptr && !body->isKinematic()) hipsY[id] = hips->position().y;
    }
    return hipsY;
  }
  int Results() { return Global<int>("demo and demo.results and #demo.results or 0"); }
};

TEST_F(DemoBattle, TwoBattlesAreFoughtToTheEndAndEachIsTornDownToEmptyRegistries) {
  AddPackaged(GAME_DEMO_DATA);
  ASSERT_NE(Boot("Battle"), nullptr);
  engine::LogCapture log;

  FightManager* fm = nullptr;
  std::map<int, float> fallen;
  bool followed = false;
  int frame = 0;
  // Battle one; each frame the camera rig keeps the hero's body at its offset.
  for (; frame < 3000 && Results() == 0; ++frame) {
    testsupport::Frames(1);
    if (fm == nullptr && FightManager::GetInstance()->MemberDict.count(1) != 0) fm = FightManager::GetInstance();
    if (fm == nullptr) continue;
    if (frame == 10) {
      // Refused while a battle runs, and for a map the demo does not have: nothing is made.
      const std::size_t members = fm->MemberDict.size();
      EXPECT_FALSE(Global<bool>("demo.start_battle('Reef')"));
      EXPECT_FALSE(Global<bool>("demo.start_battle('Atlantis')"));
      EXPECT_EQ(fm->MemberDict.size(), members);
    }
    for (const auto& [id, y] : Ragdolls(fm)) fallen[id] = y;
    auto hero = fm->GetFightMember(1);
    GameObject* rig = GameObject::Find("CameraRoot");
    if (hero && hero->GetGameObject() && rig && hero->GetPosition().z > 2.0f) {
      const engine::Vector3 at = rig->transform()->position();
      const engine::Vector3 want = hero->GetPosition() + engine::Vector3(0.0f, 6.0f, -10.0f);
      EXPECT_NEAR(at.z, want.z, 0.05f) << "frame " << frame;
      EXPECT_NEAR(at.y, want.y, 0.05f) << "frame " << frame;
      followed = true;
    }
  }
  ASSERT_NE(fm, nullptr) << "the scripts made no combatant";
  ASSERT_EQ(Results(), 1) << "battle one did not end within " << frame << " frames";
  EXPECT_TRUE(followed) << "the camera never followed the walking hero";
  ASSERT_EQ(fallen.size(), 3u) << "every dead monster falls as a ragdoll";
  for (const auto& [id, y] : fallen) {
    // Hips start 1 (goblins) and 1.4 (the ogre) above the floor, whose top is at -0.1.
    EXPECT_LT(y, 0.9f) << "monster " << id << " did not fall";
    EXPECT_GT(y, -0.4f) << "monster " << id << " fell through the floor";
  }

  // The teardown left nothing filed, kept the coin count, and the camera rig survived it.
  EXPECT_TRUE(fm->MemberDict.empty());
  EXPECT_TRUE(fm->BulletDict.empty());
  EXPECT_TRUE(fm->ObstacleDict.empty());
  EXPECT_TRUE(fm->effectDict.empty());
  EXPECT_TRUE(fm->coinPool.empty());
  EXPECT_TRUE(fm->propList.empty());
  // Freed coins are handed out again, so the ogre's four at once are the most made.
  const int coinsMade = fm->cointCount;
  EXPECT_GE(coinsMade, 4);
  EXPECT_LE(coinsMade, 8);
  EXPECT_NE(GameObject::Find("CameraAnchor"), nullptr) << "the anchor was destroyed with the hero";

  const char* first = "demo.results[1]";
  EXPECT_EQ(Global<std::string>(std::string(first) + ".map"), "Harbour");
  EXPECT_EQ(Global<std::string>(std::string(first) + ".outcome"), "victory");
  EXPECT_EQ(Global<int>(std::string(first) + ".kills"), 3);
  EXPECT_EQ(Global<int>(std::string(first) + ".coins"), 8) << "every dropped coin reached the hero";
  EXPECT_EQ(Global<int>(std::string(first) + ".gold"), 40);
  EXPECT_EQ(Global<int>(std::string(first) + ".entities_left"), 0);
  EXPECT_GE(Global<int>(std::string(first) + ".hits"), 9);

  // Battle two in the same run, then the game quits itself.
  for (; frame < 6000 && !engine::Application::quitRequested(); ++frame) testsupport::Frames(1);
  ASSERT_TRUE(engine::Application::quitRequested()) << "the demo did not end within " << frame << " frames";
  ASSERT_EQ(Results(), 2);
  const char* second = "demo.results[2]";
  EXPECT_EQ(Global<std::string>(std::string(second) + ".map"), "Reef");
  EXPECT_EQ(Global<std::string>(std::string(second) + ".outcome"), "victory");
  EXPECT_EQ(Global<int>(std::string(second) + ".kills"), 2);
  EXPECT_EQ(Global<int>(std::string(second) + ".coins"), Global<int>(std::string(second) + ".dropped"));
  EXPECT_EQ(Global<int>(std::string(second) + ".entities_left"), 0);
  EXPECT_TRUE(fm->MemberDict.empty());
  EXPECT_TRUE(fm->coinPool.empty());
  EXPECT_GE(fm->cointCount, coinsMade + 4) << "the emptied pool makes new coins, their ids going on from the first battle's";

  for (engine::LogType type : {engine::LogType::Error, engine::LogType::Exception, engine::LogType::Warning})
    EXPECT_EQ(log.Count(type), 0u) << engine::LogTypeName(type) << ": "
                                   << (log.Messages(type).empty() ? std::string() : log.Messages(type).front());
  EXPECT_TRUE(log.HasContaining(engine::LogType::Log, "demo result: 2 battles, 2 won"));
}

}  // namespace
