// The map chunk chain: placement, names and keys, the scene callback, the grid kept under the
// chain, look-ups, release and the bundle list.

#include <string>
#include <vector>

#include "engine/animation/animator.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/script_error.h"
#include "engine/pathfinding/astar_path.h"
#include "engine/pathfinding/grid_graph.h"
#include "tests/battle/field_fixture.h"
#include "tests/support/game_world.h"

namespace battletest {
namespace {

// Lays chains of map chunks through the director and checks where each chunk lands, what it is
// called and what the script hears about it. The chain's state is a running index and an end
// position: InitSceneData restarts it, and successive Lay calls carry it on. Chunks are filed
// under "path#index", the key that look-ups, release and the path grid tests use. Tests that run
// several cases rebuild the whole world for each one, since the director is shared.
class ChunkChain : public FieldTest {
protected:
  void SetUp() override {
    FieldTest::SetUp();
    Callback("callback_create_game_scene",
             "function(i, name, key) scenes = scenes or {}; scenes[#scenes + 1] = i .. ':' .. name .. ':' .. key end");
  }
  std::vector<std::string> Scenes() {
    return Run<std::vector<std::string>>("return scenes or {}");
  }
  // Answers -1 for a missing chunk, a position that no case expects, so a wrong key fails the
  // comparison instead of following a null pointer.
  float ZOf(const std::string& key) {
    engine::GameObject* chunk = fm_->GetScene(key);
    return chunk != nullptr ? chunk->transform()->position().z : -1.0f;
  }
};

// What one laid chunk should look like: its key, its object name and its start along z.
struct Placed {
  std::string key;
  std::string name;
  float z;
};

// The placed entries are in chain order, because the last one is also the expected answer of
// GetLastSceneName. The end is where the next chunk would start.
struct ChainCase {
  const char* what;
  std::vector<std::string> keys;
  std::vector<Placed> placed;
  float endZ;
};

TEST_F(ChunkChain, ChunksArePlacedNamedKeyedAndReportedAlongTheChain) {
  // A, B and C are 100 long and Link is 20, so A, Link, B start at 0, 100 and 120 and end at 220.
  // Link reuses index 1 and a missing template uses none, so B is number 2 in both cases. Flat
  // does take an index but adds no length.
  const std::vector<ChainCase> cases = {
      {"three chunks",
       {"A", "B", "C"},
       {{"maps/field/A#1", "Road_1", 0}, {"maps/field/B#2", "Road_2", 100}, {"maps/field/C#3", "Road_3", 200}},
       300},
      {"a connector takes the index before it",
       {"A", "Link", "B"},
       {{"maps/field/A#1", "Road_1", 0}, {"maps/field/Link#1", "lianjie_a_1", 100}, {"maps/field/B#2", "Road_2", 120}},
       220},
      {"a missing template is skipped",
       {"A", "Nope", "B"},
       {{"maps/field/A#1", "Road_1", 0}, {"maps/field/B#2", "Road_2", 100}},
       200},
      {"a chunk without Length does not advance the chain",
       {"A", "Flat", "B"},
       {{"maps/field/A#1", "Road_1", 0}, {"maps/field/Flat#2", "Flat_2", 100}, {"maps/field/B#3", "Road_3", 100}},
       200},
      {"the same path twice gives two keys",
       {"A", "A"},
       {{"maps/field/A#1", "Road_1", 0}, {"maps/field/A#2", "Road_2", 100}},
       200},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.what);
    // gtest has already run SetUp once, so even the first case starts by resetting the world and
    // building it again.
    testsupport::ResetWorld();
    SetUp();
    engine::LogCapture log;
    fm_->InitSceneData();
    Lay(c.keys);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < c.placed.size(); ++i) {
      const Placed& p = c.placed[i];
      EXPECT_EQ(ZOf(p.key), p.z) << p.key;
      ASSERT_NE(fm_->GetScene(p.key), nullptr) << p.key;
      EXPECT_EQ(fm_->GetScene(p.key)->name(), p.name);
      EXPECT_EQ(fm_->GetScene(p.key)->transform()->parent(), map_->transform());
      // The number after '#' is the reported index, so Link gives
      // "1:lianjie_a_1:maps/field/Link#1".
      const std::string index = p.key.substr(p.key.find('#') + 1);
      expected.push_back(index + ":" + p.name + ":" + p.key);
    }
    EXPECT_EQ(fm_->SceneDict.size(), c.placed.size());
    EXPECT_EQ(Scenes(), expected);
    EXPECT_EQ(fm_->scenePos.z, c.endZ);
    EXPECT_EQ(fm_->GetLastSceneName(), c.placed.back().name);
    // Compares two booleans: the error must appear in the missing-template case and be absent from
    // the others. The case is recognised by its text, so the two strings have to change together.
    EXPECT_EQ(log.HasContaining(engine::LogType::Error, "FightManager InitScene:obj maps/field/Nope 为空"),
              std::string(c.what) == "a missing template is skipped");
    // Drops the script state as well, so the next case starts with an empty scenes table.
    TearDown();
  }
}

TEST_F(ChunkChain, KeysOfPathsEndingInDigitsDoNotCollide) {
  fm_->InitSceneData();
  Lay({"z1"});
  // Index 11 is forced to provoke a clash: without the '#', "z1" with 1 and "z" with 11 would both
  // end in "z11".
  fm_->sceneIndex = 11;
  EXPECT_NO_THROW(Lay({"z"}));
  EXPECT_NE(fm_->GetScene("maps/field/z1#1"), nullptr);
  EXPECT_NE(fm_->GetScene("maps/field/z#11"), nullptr);
  EXPECT_NE(fm_->GetScene("maps/field/z1#1"), fm_->GetScene("maps/field/z#11"));
}

TEST_F(ChunkChain, ARefusedChunkLeavesNothingBehindAndStopsTheCall) {
  fm_->InitSceneData();
  Lay({"A"});
  const int children = map_->transform()->childCount();

  // The chain restarted before its chunks were released: the same key again.
  fm_->InitSceneData();
  EXPECT_THROW(Lay({"A", "B"}), engine::ScriptError);
  EXPECT_EQ(map_->transform()->childCount(), children) << "no unfiled instance left in the scene";
  EXPECT_EQ(fm_->SceneDict.size(), 1u) << "the paths after the duplicate are not processed";
  // The refused chunk did not use up its index.
  EXPECT_EQ(fm_->sceneIndex, 1);

  // A chunk without named-node table: nothing filed, made or advanced; a good path then follows.
  fm_->sceneIndex = 5;
  EXPECT_THROW(Lay({"Bare"}), engine::ScriptError);
  EXPECT_EQ(map_->transform()->childCount(), children);
  EXPECT_EQ(fm_->SceneDict.count("maps/field/Bare#5"), 0u);
  EXPECT_EQ(fm_->sceneIndex, 5);
  Lay({"B"});
  EXPECT_NE(fm_->GetScene("maps/field/B#5"), nullptr);
  // Only the first A and the final B were reported; refused chunks stay silent.
  EXPECT_EQ(Scenes().size(), 2u);

  // The object is gone at once, so map_ must not be used after this.
  engine::DestroyImmediate(map_);
  EXPECT_THROW(Lay({"C"}), engine::ScriptError) << "no Map";
}

// The grid centre moves in steps of 512, at most one per chunk. Huge and Long together end at
// 1500, yet the centre reads 512 and then 1024. Four Long chunks move it only on the second and
// the fourth.
TEST_F(ChunkChain, TheGridCentreFollowsTheChainOneStepPerChunk) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<float> centres;  // after each chunk
  };
  const std::vector<Case> cases = {
      {{"Long", "Long", "Long", "Long"}, {0, 512, 512, 1024}},
      {{"Huge", "Long"}, {512, 1024}},
  };
  for (const Case& c : cases) {
    testsupport::ResetWorld();
    SetUp();
    engine::GameObject* holder = engine::GameObject::Create("Pathfinder");
    auto* astar = holder->AddComponent<engine::AstarPath>();
    engine::GridGraph* graph = astar->AddGridGraph({16, 16, 1.0f, engine::Vector3(-8, 0, -8), 2.0f});
    ASSERT_NE(graph, nullptr);
    fm_->InitSceneData();
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      // Chunks are laid one per call so that the centre can be read in between; the chain goes on
      // because InitSceneData ran only once.
      Lay({c.keys[i]});
      EXPECT_EQ(graph->center().z, c.centres[i]) << "after chunk " << i + 1;
    }
    EXPECT_EQ(fm_->GetGridGraph(), graph);
    TearDown();
  }
  // Without a path-finding object the chain is laid all the same.
  testsupport::ResetWorld();
  SetUp();
  engine::LogCapture log;
  fm_->InitSceneData();
  Lay({"Huge", "Long"});
  EXPECT_EQ(fm_->scenePos.z, 1500);
  EXPECT_EQ(fm_->GetGridGraph(), nullptr);
  // Laying goes on without a grid, but asking for a scan directly is an error.
  EXPECT_THROW(fm_->ScenePathScan(fm_->GetScene("maps/field/Huge#1")), engine::ScriptError);
}

TEST_F(ChunkChain, ScenePathScanLiftsTheGridAndBlocksCellsUnderObstacles) {
  engine::GameObject* holder = engine::GameObject::Create("Pathfinder");
  auto* astar = holder->AddComponent<engine::AstarPath>();
  // The grid spans -4 to 4 with cells of size 1, so cell (4, 4) is centred on 0.5, (6, 6) on 2.5
  // and (1, 1) on -2.5. The boxes below are placed to match.
  engine::GridGraph* graph = astar->AddGridGraph({8, 8, 1.0f, engine::Vector3(-4, 0, -4), 2.0f});
  fm_->InitSceneData();
  Lay({"A"});
  engine::GameObject* chunk = fm_->GetScene("maps/field/A#1");
  // Raises the chunk away from the grid's own height, so the centre can only reach y 3 by
  // following the chunk.
  chunk->transform()->set_position(engine::Vector3(0, 3, 0));
  Box(engine::Vector3(0.5f, 3.5f, 0.5f), engine::Vector3(1, 1, 1), "Obstacle");
  Box(engine::Vector3(2.5f, 3.5f, 2.5f), engine::Vector3(1, 1, 1), "Obstacle", "Untagged", true);  // a trigger
  // The top of the ground is at 2.5 + 0.5 = 3, right at the lifted grid and under all its cells,
  // so only its layer keeps it from blocking them.
  Box(engine::Vector3(0, 2.5f, 0), engine::Vector3(20, 1, 20), "Ground");
  fm_->ScenePathScan(chunk);
  EXPECT_EQ(graph->center().y, 3.0f);
  EXPECT_FALSE(graph->IsWalkable(4, 4)) << "under the solid box";
  EXPECT_TRUE(graph->IsWalkable(6, 6)) << "under the trigger";
  EXPECT_TRUE(graph->IsWalkable(1, 1)) << "the ground blocks nothing";
  EXPECT_THROW(fm_->ScenePathScan(nullptr), engine::ScriptError);
}

TEST_F(ChunkChain, LookUpsAnswerTheChunkItsNodesOrNothingWithTheirLines) {
  fm_->InitSceneData();
  Lay({"A", "Flat"});
  // Opened after laying, so it holds only what the look-ups write. A miss in GetScene is logged as
  // an error, while misses in GetSceneChild are plain log entries.
  engine::LogCapture log;
  engine::GameObject* chunk = fm_->GetScene("maps/field/A#1");
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(fm_->GetScene("nope"), nullptr);
  EXPECT_TRUE(log.Has(engine::LogType::Error, "GetScene：没有找到 nope 场景"));

  EXPECT_EQ(fm_->GetSceneChild("maps/field/A#1", "Gate")->name(), "Gate");
  EXPECT_EQ(fm_->GetSceneChild("nope", "Gate"), nullptr);
  EXPECT_TRUE(log.Has(engine::LogType::Log, "GetScene：没有找到 【nope】 场景"));
  EXPECT_EQ(fm_->GetSceneChild("maps/field/Flat#2", "Gate"), nullptr);
  EXPECT_TRUE(log.Has(engine::LogType::Log, "GetScene: 【maps/field/Flat#2】 场景上没有【Gate】 物体"));

  engine::GameObject* gate = fm_->GetSceneChild("maps/field/A#1", "Gate");
  EXPECT_NE(fm_->GetSceneAnimator(gate, "Door"), nullptr);
  EXPECT_EQ(fm_->GetSceneAnimator(gate, "Window"), nullptr);
  EXPECT_EQ(fm_->GetSceneAnimator(chunk, "Length"), nullptr) << "named so, but no animator";
  // A null parent throws, whereas an unknown node name just gives null.
  EXPECT_THROW(fm_->GetSceneAnimator(nullptr, "Door"), engine::ScriptError);
}

TEST_F(ChunkChain, ReleaseDestroysChunkAndOrnamentAndKeepsTheEntry) {
  fm_->InitSceneData();
  Lay({"A", "B"});
  // Held as a handle because it answers null once the object is destroyed, where a raw pointer
  // would dangle.
  auto ornament = engine::Handle<engine::GameObject>::From(fm_->GetSceneChild("maps/field/A#1", "Ornament"));
  ASSERT_NE(ornament.get(), nullptr);
  fm_->ReleaseScene({"maps/field/A#1"});
  // Destruction is deferred, so the frame has to end before the handle and the look-ups show it.
  engine::ObjectLifetime::EndOfFrame();
  EXPECT_EQ(ornament.get(), nullptr);
  engine::LogCapture log;
  EXPECT_EQ(fm_->GetScene("maps/field/A#1"), nullptr);
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u) << "a released entry is still filed";
  EXPECT_EQ(fm_->SceneDict.size(), 2u);
  EXPECT_NO_THROW(fm_->ReleaseScene({"maps/field/A#1"}));
  // Keys are handled in order and nothing is rolled back: B is released before the unknown key
  // throws.
  EXPECT_THROW(fm_->ReleaseScene({"maps/field/B#2", "nope"}), engine::ScriptError);
  engine::ObjectLifetime::EndOfFrame();
  EXPECT_EQ(fm_->GetScene("maps/field/B#2"), nullptr) << "released before the unknown key";
  // ReleaseScene leaves its entries in place; it is Release that empties the table.
  fm_->Release();
  EXPECT_TRUE(fm_->SceneDict.empty());
}

// The director holds one bundle reference per distinct text, so the count goes 1, 1, 2, 2, 1. If
// the second unload of Block3 were not ignored, it would take away the reference that Block4 still
// needs.
TEST_F(ChunkChain, TheBundleListLoadsATextOnceAndUnloadsOnlyWhatItLoaded) {
  ABResources& ab = *ABResources::GetInstance();
  fm_->LoadBundle("obstacles/Block3");
  fm_->LoadBundle("obstacles/Block3");
  ASSERT_NE(ab.FindBundle("obstacles.ab"), nullptr);
  EXPECT_EQ(ab.FindBundle("obstacles.ab")->RefCount, 1);
  fm_->LoadBundle("obstacles/Block4");  // another text of the same bundle
  EXPECT_EQ(ab.FindBundle("obstacles.ab")->RefCount, 2);
  fm_->UnloadBundle("obstacles/Plain");  // never loaded
  EXPECT_EQ(ab.FindBundle("obstacles.ab")->RefCount, 2);
  fm_->UnloadBundle("obstacles/Block3");
  fm_->UnloadBundle("obstacles/Block3");
  EXPECT_EQ(ab.FindBundle("obstacles.ab")->RefCount, 1);
  EXPECT_EQ(fm_->bundlesList, std::vector<std::string>{"obstacles/Block4"});

  engine::LogCapture log;
  fm_->UseAbResource("a/b");
  EXPECT_TRUE(log.Has(engine::LogType::Log, "--------------UseAbResource, path=a/b"));
}

// The chunk report is looked up by name when the chunk is laid: a chain laid before the host has
// filed its callbacks (from init_game) reaches the script's function; without one, each chunk
// writes the not-found line.
TEST_F(FieldTest, TheChunkReportFindsTheScriptFunctionByName) {
  struct Case {
    const char* what;
    const char* script;
    std::vector<std::string> reported;
    std::size_t missLines;
  };
  // In the first case the function exists only as a script global and is not handed to AddLuaFunc,
  // so only a look-up by name can find it.
  const std::vector<Case> cases = {
      {"defined, not filed", "function callback_create_game_scene(i, name, key) seen[#seen + 1] = key end",
       {"maps/field/A#1", "maps/field/B#2"}, 0},
      {"not defined", "callback_create_game_scene = nil", {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ResetWorld();
    SetUp();
    EventManager::SetScriptStateForTests(&Lua());
    // This loop does not tear down, so the script state survives from case to case. That is why
    // seen is emptied here and the second case sets the function to nil.
    Run(std::string("seen = {}; ") + c.script);
    engine::LogCapture log;
    fm_->InitSceneData();
    Lay({"A", "B"});
    EXPECT_EQ(Run<std::vector<std::string>>("return seen"), c.reported);
    std::size_t miss = 0;
    for (const std::string& line : log.Messages(engine::LogType::Error))
      if (line == "CallLuaFunction错误:没有找到 callback_create_game_scene") ++miss;
    // One entry per chunk laid, so two chunks without a function give 2.
    EXPECT_EQ(miss, c.missLines);
    EXPECT_EQ(fm_->SceneDict.size(), 2u);
    // The event manager keeps a pointer to this test's script state, which TearDown destroys, so
    // it must be cleared first.
    EventManager::SetScriptStateForTests(nullptr);
  }
}

}  // namespace
}  // namespace battletest
