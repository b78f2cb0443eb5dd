// The demo game's own data folder, booted in its battle scene and run frame by frame until the
// game quits itself: two battles fought to the end on a field of map chunks with baked and random
// rocks, each torn down to empty registries, with ragdolls, coins collected by the hero, the camera
// following, the second map's boss hitting with its beam and its chain, and no error or miss line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "battle/FightManager.h"
#include "combatants/FightMember.h"
#include "combatants/FightObstacle.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/physics/rigidbody.h"
#include "tests/support/game_world.h"

#ifndef GAME_DEMO_DATA
#error "GAME_DEMO_DATA names the demo's packaged data folder"
#endif

namespace {

using engine::GameObject;

// What the battlefield held at its fullest during one battle.
struct FieldSeen {
  std::size_t chunks = 0;       // chunks filed and alive under "Map" at once
  std::vector<engine::Handle<GameObject>> laid;  // every chunk seen
  bool bakedRocks = false;      // a chunk's roadblock holding the baked rocks, its grid filed with blocked cells
  std::size_t randomRocks = 0;  // random-layout rocks filed at once, all on the last chunk (z 40 to 52)
};

constexpr int kFirstRandomRock = 1000;

class DemoBattle : public testsupport::ScenarioTest {
protected:
  static void Look(FightManager* fm, FieldSeen& seen) {
    GameObject* map = GameObject::Find("Map");
    std::size_t live = 0;
    for (const auto& [key, handle] : fm->SceneDict) {
      GameObject* chunk = handle.get();
      if (chunk == nullptr || map == nullptr || chunk->transform()->parent() != map->transform()) continue;
      ++live;
      if (std::find(seen.laid.begin(), seen.laid.end(), handle) == seen.laid.end()) seen.laid.push_back(handle);
      engine::Transform* roadblock = chunk->transform()->Find("Roadblock/Roadblock_1");
      const auto grid = fm->maps.find(key);
      if (roadblock != nullptr && roadblock->childCount() > 0 && grid != fm->maps.end() &&
          std::any_of(grid->second->grids.begin(), grid->second->grids.end(), [](int v) { return v > 0; }))
        seen.bakedRocks = true;
    }
    seen.chunks = std::max(seen.chunks, live);
    std::size_t rocks = 0;
    for (const auto& [id, obstacle] : fm->ObstacleDict) {
      if (id < kFirstRandomRock || !obstacle || obstacle->GetGameObject() == nullptr) continue;
      const float z = obstacle->GetPosition().z;
      if (z >= 40.0f && z <= 52.0f) ++rocks;
    }
    seen.randomRocks = std::max(seen.randomRocks, rocks);
  }
  // Nothing filed, and once the frame's destroyed objects are gone, no chunk of the battle left.
  static void ExpectTornDown(FightManager* fm, const FieldSeen& field, const char* battle) {
    EXPECT_TRUE(fm->MemberDict.empty()) << battle;
    EXPECT_TRUE(fm->BulletDict.empty()) << battle;
    EXPECT_TRUE(fm->ObstacleDict.empty()) << battle;
    EXPECT_TRUE(fm->SceneDict.empty()) << battle;
    EXPECT_TRUE(fm->effectDict.empty()) << battle;
    EXPECT_TRUE(fm->coinPool.empty()) << battle;
    EXPECT_TRUE(fm->propList.empty()) << battle;
    engine::ObjectLifetime::EndOfFrame();
    GameObject* map = GameObject::Find("Map");
    ASSERT_NE(map, nullptr) << battle;
    EXPECT_EQ(map->transform()->childCount(), 0) << battle << ": a chunk outlived the teardown";
    for (const engine::Handle<GameObject>& chunk : field.laid) EXPECT_EQ(chunk.get(), nullptr) << battle;
  }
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
  FieldSeen field1, field2;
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
    Look(fm, field1);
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

  EXPECT_EQ(field1.chunks, 3u) << "the field's three chunks laid under Map";
  EXPECT_TRUE(field1.bakedRocks) << "no baked rocks on the field";
  EXPECT_GE(field1.randomRocks, 1u) << "no random rocks on the last chunk";

  // The teardown left nothing filed, kept the coin count, and the camera rig survived it.
  ExpectTornDown(fm, field1, "battle one");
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
  for (; frame < 6000 && !engine::Application::quitRequested(); ++frame) {
    testsupport::Frames(1);
    if (Results() == 1) Look(fm, field2);
  }
  ASSERT_TRUE(engine::Application::quitRequested()) << "the demo did not end within " << frame << " frames";
  ASSERT_EQ(Results(), 2);
  const char* second = "demo.results[2]";
  EXPECT_EQ(Global<std::string>(std::string(second) + ".map"), "Reef");
  EXPECT_EQ(Global<std::string>(std::string(second) + ".outcome"), "victory");
  EXPECT_EQ(Global<int>(std::string(second) + ".kills"), 3) << "the boss is down too";
  EXPECT_EQ(Global<int>(std::string(second) + ".coins"), Global<int>(std::string(second) + ".dropped"));
  EXPECT_EQ(Global<int>(std::string(second) + ".entities_left"), 0);
  EXPECT_EQ(field2.chunks, 3u);
  EXPECT_TRUE(field2.bakedRocks);
  EXPECT_GE(field2.randomRocks, 1u);
  // The boss's beam burns the hero once; its first chain strikes the hero and the ogre beside.
  EXPECT_GE(Global<int>(std::string(second) + ".beam_hits"), 1);
  EXPECT_GE(Global<int>(std::string(second) + ".chain_hits"), 2);
  EXPECT_TRUE(log.HasContaining(engine::LogType::Log, "burns the hero"));
  EXPECT_TRUE(log.HasContaining(engine::LogType::Log, "strikes the hero"));
  EXPECT_TRUE(log.HasContaining(engine::LogType::Log, "strikes ogre"));
  // The monsters' homing and curving bolts reach the hero.
  EXPECT_GE(Global<int>(std::string(second) + ".homing_hits"), 1);
  EXPECT_GE(Global<int>(std::string(second) + ".curve_hits"), 1);
  ExpectTornDown(fm, field2, "battle two");
  EXPECT_GE(fm->cointCount, coinsMade + 4) << "the emptied pool makes new coins, their ids going on from the first battle's";

  for (engine::LogType type : {engine::LogType::Error, engine::LogType::Exception, engine::LogType::Warning})
    EXPECT_EQ(log.Count(type), 0u) << engine::LogTypeName(type) << ": "
                                   << (log.Messages(type).empty() ? std::string() : log.Messages(type).front());
  EXPECT_TRUE(log.HasContaining(engine::LogType::Log, "demo result: 2 battles, 2 won"));
}

}  // namespace
