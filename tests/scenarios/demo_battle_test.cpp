// The demo game's own data folder, booted in its battle scene and run frame by frame until the
// game quits itself: two battles fought to the end on a field of map chunks with baked and random
// rocks, each torn down to empty registries, with ragdolls, coins collected by the hero, the camera
// following, the hero of the first map jumping the link points of a connector chunk, the second
// map's boss hitting with its beam and its chain, the monsters' attack clips landing blows that
// knock the hero back, and no error or miss line.
// Then the whole demo as the player meets it: the update screen against a local update server with
// nothing newer, the hall, both battles with their camera batches, touch steering, monsters on
// paths, music and hit sounds and the quality probe, told in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/FightManager.h"
#include "combatants/FightMember.h"
#include "combatants/FightObstacle.h"
#include "engine/animation/animator.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/time.h"
#include "engine/core/input.h"
#include "engine/core/scene.h"
#include "engine/core/transform.h"
#include "engine/net/http.h"
#include "engine/physics/rigidbody.h"
#include "host/APP.h"
#include "host/GameInit.h"
#include "host/GlobalConfigComponent.h"
#include "presentation/Bulet.h"
#include "presentation/CameraCtrl.h"
#include "presentation/CutScenes.h"
#include "presentation/FightMusicManager.h"
#include "tests/support/game_world.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_folder.h"

#ifndef GAME_DEMO_DATA
#error "GAME_DEMO_DATA names the demo's packaged data folder"
#endif

namespace {

namespace fs = std::filesystem;
using engine::GameObject;

// What the battlefield held at its fullest during one battle.
struct FieldSeen {
  std::size_t chunks = 0;       // chunks filed and alive under "Map" at once
  std::vector<engine::Handle<GameObject>> laid;  // every chunk seen
  bool bakedRocks = false;      // a chunk's roadblock holding the baked rocks, its grid filed with blocked cells
  std::size_t randomRocks = 0;  // random-layout rocks filed at once, all on the last chunk (z 40 to 52)
  std::vector<engine::Vector3> linkPoints;  // the connector chunk's link points, in order, where laid
};

constexpr int kFirstRandomRock = 1000;

class DemoBattle : public testsupport::ScenarioTest {
protected:
  void TearDown() override {
    GlobalConfigComponent::SetServerOverride({});
    ScenarioTest::TearDown();
  }
  static void Look(FightManager* fm, FieldSeen& seen) {
    GameObject* map = GameObject::Find("Map");
    std::size_t live = 0;
    for (const auto& [key, handle] : fm->SceneDict) {
      GameObject* chunk = handle.get();
      if (chunk == nullptr || map == nullptr || chunk->transform()->parent() != map->transform()) continue;
      ++live;
      if (std::find(seen.laid.begin(), seen.laid.end(), handle) == seen.laid.end()) seen.laid.push_back(handle);
      if (engine::Transform* link = chunk->transform()->Find("LinkRoot"); link != nullptr && seen.linkPoints.empty())
        for (int i = 0; i < link->childCount(); ++i) seen.linkPoints.push_back(link->GetChild(i)->position());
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
    // The scene's own close-up player stays under "Map"; nothing else does.
    int left = 0;
    for (int i = 0; i < map->transform()->childCount(); ++i)
      if (map->transform()->GetChild(i)->gameObject()->name() != "BossCloseup") ++left;
    EXPECT_EQ(left, 0) << battle << ": a chunk outlived the teardown";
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
  // The hero's animator state among those of its template, "?" for none of them.
  static std::string HeroState(FightManager* fm) {
    auto hero = fm->GetFightMember(1);
    GameObject* model = hero ? hero->GetGameObject() : nullptr;
    engine::Transform* character = model ? model->transform()->Find("Character") : nullptr;
    auto* animator = character ? character->gameObject()->GetComponent<engine::Animator>() : nullptr;
    if (animator == nullptr) return "?";
    const engine::AnimatorStateInfo info = animator->GetCurrentAnimatorStateInfo(0);
    for (const char* s : {"Idle", "Run", "Jump1", "Jump2", "Roll"})
      if (info.IsName(s)) return s;
    return "?";
  }
};

TEST_F(DemoBattle, TwoBattlesAreFoughtToTheEndAndEachIsTornDownToEmptyRegistries) {
  AddPackaged(GAME_DEMO_DATA);
  ASSERT_NE(Boot("Battle"), nullptr);
  engine::LogCapture log;

  FightManager* fm = nullptr;
  std::map<int, float> fallen;
  FieldSeen field1, field2;
  bool followed = false, followedAfterLink = false;
  std::vector<std::string> states{"?"};  // the hero's animator states in battle one, as they change
  int frame = 0;
  // Battle one; each frame the follow is on, the camera rig keeps the hero's body at its offset.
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
    if (const std::string state = HeroState(fm); state != "?" && state != states.back()) states.push_back(state);
    auto hero = fm->GetFightMember(1);
    GameObject* rig = GameObject::Find("CameraRoot");
    const bool follow = GameObject::Find("CameraAnchor") != nullptr;
    if (hero && hero->GetGameObject() && rig && follow && hero->GetPosition().z > 2.0f) {
      const engine::Vector3 at = rig->transform()->position();
      const engine::Vector3 want = hero->GetPosition() + engine::Vector3(0.0f, 6.0f, -10.0f);
      EXPECT_NEAR(at.z, want.z, 0.05f) << "frame " << frame;
      EXPECT_NEAR(at.y, want.y, 0.05f) << "frame " << frame;
      followed = true;
      if (states.back() == "Idle" && states.size() > 2) followedAfterLink = true;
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

  EXPECT_EQ(field1.chunks, 4u) << "the field's three chunks and the connector laid under Map";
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

  // The link jump: the run to the first of the connector's three points, a leap to each next one
  // and the roll, told in order with its sounds; the hero ends on the last point and the camera
  // follows it there.
  EXPECT_EQ(states, (std::vector<std::string>{"?", "Idle", "Run", "Jump1", "Jump2", "Jump1", "Jump2", "Roll", "Idle"}));
  ASSERT_EQ(field1.linkPoints.size(), 3u);
  const engine::Vector3 last = field1.linkPoints.back();
  EXPECT_NEAR(Global<double>(std::string(first) + ".hero_x"), last.x, 0.01);
  EXPECT_NEAR(Global<double>(std::string(first) + ".hero_z"), last.z, 0.01);
  EXPECT_TRUE(followedAfterLink) << "the camera did not follow the hero after the link jump";
  {
    const std::vector<std::string> lines = log.Messages(engine::LogType::Log);
    std::size_t at = 0;
    for (const char* event : {"the finger lifts; the hero stops", "the hero runs from (", "link jump: the hero leaps at",
                              "link jump: the hero lands and leaps on at", "link jump: the hero lands with a roll at",
                              "the link jump ends: the hero stands at (1.0, 0.0, 60.0)",
                              "the camera link jump ends; the camera follows the hero again"}) {
      const auto found = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end(),
                                      [event](const std::string& l) { return l.find(event) != std::string::npos; });
      ASSERT_NE(found, lines.end()) << "\"" << event << "\" is missing or out of order";
      at = static_cast<std::size_t>(found - lines.begin());
    }
  }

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
  EXPECT_EQ(field2.chunks, 3u) << "the second field has no connector";
  EXPECT_TRUE(field2.linkPoints.empty());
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
  // In both battles monsters near the hero swing at it: each attack clip's event reaches the
  // script, the blows land and knock the hero straight away from the monster.
  for (const char* r : {first, second}) {
    SCOPED_TRACE(r);
    const std::string result = r;
    EXPECT_GE(Global<int>(result + ".swings"), 1);
    EXPECT_GE(Global<int>(result + ".clip_events"), 1) << "no attack clip event reached the script";
    EXPECT_LE(Global<int>(result + ".clip_events"), Global<int>(result + ".swings")) << "a clip event more than once a swing";
    EXPECT_GE(Global<int>(result + ".blows"), 1);
    EXPECT_GE(Global<int>(result + ".knockbacks"), 1) << "no blow knocked the hero back";
    EXPECT_GT(Global<double>(result + ".knock_gain or 0"), 0.1) << "a knock-back that did not move the hero away from the monster";
  }
  EXPECT_GE(fm->cointCount, coinsMade + 4) << "the emptied pool makes new coins, their ids going on from the first battle's";

  for (engine::LogType type : {engine::LogType::Error, engine::LogType::Exception, engine::LogType::Warning})
    EXPECT_EQ(log.Count(type), 0u) << engine::LogTypeName(type) << ": "
                                   << (log.Messages(type).empty() ? std::string() : log.Messages(type).front());
  EXPECT_TRUE(log.HasContaining(engine::LogType::Log, "demo result: 2 battles, 2 won"));
}

// The index of the first log line at or after `from` holding `text`; the line count when none.
std::size_t LineWith(const std::vector<std::string>& lines, const std::string& text, std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) return i;
  return lines.size();
}

TEST_F(DemoBattle, TheWholeDemoFromTheUpdateScreenTellsItsStoryInOrder) {
  if (!testsupport::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  // The update server: the packaged version (code 100) is the latest; it also takes the
  // analytics uploads.
  const fs::path served = root_ / "served";
  fs::create_directories(served);
  testsupport::NginxServer server(served);
  const std::string address = "127.0.0.1:" + std::to_string(server.port());
  testsupport::WriteFile(served / "query_login_server", R"({"data_dict":"{\"log_ip\":\")" + address + R"(\"}"})");
  testsupport::WriteFile(served / "upload_log_interface", std::string_view("{}"));
  testsupport::WriteFile(served / "get_app_update_config",
                         R"({"new_app_version":"1.0.0","new_app_version_code":100,"lastest_version":"1.0.0",)"
                         R"("lastest_version_code":100,"app_download_url":"","update_client_res_url":")" +
                             server.Url("/") + R"(","res_info":[]})");
  AddPackaged(GAME_DEMO_DATA);
  GlobalConfigComponent::SetServerOverride(address);
  engine::LogCapture log;
  ASSERT_NE(engine::SceneManager::LoadScene("Update"), nullptr);

  // The update screen asks the server and enters "Init" (the network answers between frames).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!APP::GameInit && std::chrono::steady_clock::now() < end) {
    testsupport::Frames(1);
    engine::net::Http::Wait(2);
  }
  ASSERT_TRUE(APP::GameInit) << "the update screen did not enter the game";
  host_ = GameObject::Find("GameLoader")->GetComponent<GameInit>();
  ASSERT_NE(host_, nullptr);
  EXPECT_EQ(server.RequestCountReaching("/query_login_server", 1), 1);
  EXPECT_EQ(server.RequestCountReaching("/get_app_update_config", 1), 1);
  EXPECT_EQ(server.RequestCount("/") - server.RequestCount("/upload_log_interface"), 2) << "nothing is downloaded";

  // The hall and both battles, to the end. After each teardown: nothing filed, the music
  // stopped, no finger down and the camera following again.
  FightManager* fm = FightManager::GetInstance();
  FieldSeen fields[2];
  int frame = 0;
  int torn = 0;
  // The boss's close-up: while it plays, the rig is under the cut-scene's "Camera" node and the
  // hero under its "Player" node, and the rig reaches the shot in front of the boss (2.4 up, 3.2
  // toward the hero); once it ends both are back under the parents they had.
  const auto parentOf = [](engine::Transform* t) {
    return t != nullptr && t->parent() != nullptr ? t->parent()->gameObject()->name() : std::string("(none)");
  };
  bool cutPlaying = false, cutTook = false, cutEnded = false, cutAtBoss = false;
  std::string heroParent, rigParent, heroAfter, rigAfter;
  for (; frame < 8000 && !engine::Application::quitRequested(); ++frame) {
    testsupport::Frames(1);
    {
      GameObject* hero = GameObject::FindWithTag("Character");
      CameraCtrl* rig = fm->cameraCtrl.get();
      engine::Transform* heroT = hero != nullptr ? hero->transform() : nullptr;
      engine::Transform* rigT = rig != nullptr ? rig->transform() : nullptr;
      if (FightManagerStunts::isPlayStuntSkill(*fm)) {
        cutPlaying = true;
        if (parentOf(rigT) == "Camera" && parentOf(heroT) == "Player") cutTook = true;
        const auto boss = fm->MemberDict.find(103);
        GameObject* model = boss != fm->MemberDict.end() && boss->second ? boss->second->GetGameObject() : nullptr;
        if (model != nullptr && rigT != nullptr &&
            engine::math::Distance(rigT->position(), model->transform()->position() + engine::Vector3(0.0f, 2.4f, -3.2f)) < 0.05f)
          cutAtBoss = true;
      } else if (cutPlaying) {
        cutPlaying = false;
        cutEnded = true;
        heroAfter = parentOf(heroT);
        rigAfter = parentOf(rigT);
      } else if (!cutEnded && heroT != nullptr && rigT != nullptr) {
        heroParent = parentOf(heroT);
        rigParent = parentOf(rigT);
      }
    }
    const int results = Results();
    if (results < 2) Look(fm, fields[results]);
    if (results > torn) {
      torn = results;
      SCOPED_TRACE(torn);
      ExpectTornDown(fm, fields[torn - 1], torn == 1 ? "battle one" : "battle two");
      EXPECT_FALSE(FightMusicManager::GetInstance()->IsPlayingBgm("music/battle"));
      EXPECT_EQ(engine::Input::touchCount(), 0);
      GameObject* anchor = GameObject::Find("CameraAnchor");
      ASSERT_NE(anchor, nullptr) << "the camera's follow is still put away";
      EXPECT_TRUE(anchor->GetComponent<Bulet>()->enabled());
    }
  }
  ASSERT_TRUE(engine::Application::quitRequested()) << "the demo did not end within " << frame << " frames";
  ASSERT_EQ(torn, 2);

  const std::vector<std::string> lines = log.Messages(engine::LogType::Log);
  // The major events in the order the player meets them, each battle's begin and teardown
  // included; every other event of a battle is told between the two.
  const char* story[] = {
      "lastest_version_code=100",
      "init_game(",
      "hall: open with 3 maps",
      "hall: boat switched to Night",
      "hall: map hill1 chosen",
      "Harbour t=0.00s f=0 | the battle begins",
      "the camera opens on a step batch",
      "the player touches the screen",
      "the drag steers the hero",
      "the finger lifts; the hero stops",
      "Harbour t=", "the hero runs from (0.5, 3.0) to the link of coast_lianjie_3",
      "Harbour t=", "the link jump ends: the hero stands at",
      "Harbour t=", "torn down: 0 entities left in the director",
      "Reef t=0.00s f=0 | the battle begins",
      "the camera opens on a step batch",
      "close-up: the camera closes in on warlock 103",
      "close-up: warlock 103 is hurt (event 1)",
      "close-up: the cut-scene on warlock 103 disappears (event 2)",
      "close-up: the camera pulls back from warlock 103",
      "the camera close-up ends; the camera follows the hero again",
      "warlock 103 dies",
      "Reef t=", "torn down: 0 entities left in the director",
      "demo result: 2 battles, 2 won, 6/6 monsters down",
  };
  std::size_t at = 0;
  std::vector<std::size_t> bounds;  // each battle's first and last line
  for (std::size_t k = 0; k < std::size(story); ++k) {
    // A map's prefix before an event: that event told in that map's battle.
    const std::string map = std::string(story[k]).back() == '=' ? story[k++] : "";
    const std::string event = story[k];
    std::size_t found = LineWith(lines, event, at);
    while (found < lines.size() && lines[found].find(map) == std::string::npos) found = LineWith(lines, event, found + 1);
    ASSERT_LT(found, lines.size()) << "\"" << event << "\" is missing or out of order after line " << at << ": "
                                   << lines[at];
    if (event.find("the battle begins") != std::string::npos || event.find("torn down") != std::string::npos)
      bounds.push_back(found);
    at = found;
  }
  ASSERT_EQ(bounds.size(), 4u);
  const std::string& result = lines[at];
  for (std::size_t i = at + 1; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].find("| "), std::string::npos) << "a battle line after the result: " << lines[i];
  const char* inBattle[] = {
      "music: battle plays, looping",
      "walks toward the hero on the path grid",
      "reaches its spot",
      "quality probe: 60.0 fps, tier 3 of 3 (resolution 1.00, post on, shadow on)",
      "the camera opening ends; the camera follows the hero again",
      "swings at the hero from",
      "hits the hero: ",
      "the hero is knocked back 0.",
      "dies and falls as a ragdoll",
      "the hero collects a coin",
      "music: stops",
  };
  for (int b = 0; b < 2; ++b) {
    SCOPED_TRACE(b == 0 ? "Harbour" : "Reef");
    for (const char* event : inBattle)
      EXPECT_LT(LineWith(lines, event, bounds[2 * b]), bounds[2 * b + 1]) << "\"" << event << "\" is not told";
  }
  EXPECT_LT(LineWith(lines, "Harbour t=2.50s f=150 | the fight is in full swing", bounds[0]), bounds[1]);

  // The result line: frames and game time since the game started, at the fixed frame time.
  int battles = 0, won = 0, kills = 0, monsters = 0, frames = 0;
  double seconds = 0;
  ASSERT_EQ(std::sscanf(result.c_str(), "[demo] demo result: %d battles, %d won, %d/%d monsters down, %d frames, %lf s",
                        &battles, &won, &kills, &monsters, &frames, &seconds),
            6)
      << result;
  EXPECT_GT(frames, Global<int>("demo.results[1].frames + demo.results[2].frames"));
  EXPECT_NEAR(seconds, frames / 60.0, 0.05);
  for (int i = 1; i <= 2; ++i) {
    const std::string r = "demo.results[" + std::to_string(i) + "]";
    SCOPED_TRACE(r);
    EXPECT_EQ(Global<std::string>(r + ".outcome"), "victory");
    EXPECT_TRUE(Global<bool>(r + ".steered"));
    EXPECT_EQ(Global<int>(r + ".walks"), i == 1 ? 3 : 2) << "every monster but the boss walks";
    EXPECT_GE(Global<int>(r + ".hit_sounds"), Global<int>(r + ".hits")) << "a sound for every hit";
    // The steered hero walked along its facing, turned right and back on the way, up to where
    // the finger lifted (blows knock it back from there).
    EXPECT_GE(Global<double>(r + ".lift_z"), 3.0);
    EXPECT_GT(Global<double>(r + ".lift_x"), 0.05);
  }
  EXPECT_EQ(Global<int>("demo.results[2].closeups"), 1);
  // The cut-scene's events in order, the stunt playing through "hurt" and over at "disappear";
  // it took the rig and the hero and gave both back.
  EXPECT_EQ(Global<std::string>("table.concat(demo.closeup_events, ' ')"), "hurt+ disappear-");
  EXPECT_TRUE(cutTook) << "the cut-scene never held the rig and the hero";
  EXPECT_TRUE(cutAtBoss) << "the rig never reached the shot in front of the boss";
  ASSERT_TRUE(cutEnded) << "the cut-scene never ended";
  EXPECT_EQ(rigParent, "Battlefield");
  EXPECT_EQ(rigAfter, rigParent);
  EXPECT_EQ(heroAfter, heroParent);

  // No error, warning or exception but the script client's one line that the demo defines no
  // scene-loaded function.
  std::vector<std::string> errors = log.Messages(engine::LogType::Error);
  errors.erase(std::remove(errors.begin(), errors.end(), "[LuaState] function not found: OnLevelWasLoaded"), errors.end());
  EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors);
  for (engine::LogType type : {engine::LogType::Exception, engine::LogType::Warning})
    EXPECT_EQ(log.Count(type), 0u) << engine::LogTypeName(type) << ": "
                                   << (log.Messages(type).empty() ? std::string() : log.Messages(type).front());
}

}  // namespace
