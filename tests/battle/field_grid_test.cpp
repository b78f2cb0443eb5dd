// Obstacle grids: the random generator's bands and mirrors, the listed and baked layouts, the
// index and position mappings, free cells, random positions and the obstacle-layer ray.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "battle/ObstacleMap.h"
#include "battle/RandomMap.h"
#include "combatants/ObstacleCreator.h"
#include "engine/assets/asset_types.h"
#include "engine/core/frame_driver.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/script_error.h"
#include "tests/battle/field_fixture.h"
#include "tests/support/game_world.h"

namespace battletest {
namespace {

using Grid = std::vector<std::int32_t>;
using Patterns = std::vector<RandomMap::Pattern>;

// Checks obstacle grids from their making to their use. The generator tests call RandomMap
// directly, with patterns built by this shorthand, and need no world. The ObstacleGrids tests go
// through the director: they file a grid under an area name, then read it back from the director's
// maps and compare it with what the script callback was told. Grids are flat vectors in row order,
// so cell (row, column) is at row * width + column. Random results are made repeatable by seeding
// the engine's generator before a draw.
RandomMap::Pattern P(std::vector<RandomMap::Row> rows) { return RandomMap::Pattern(std::move(rows)); }

// Sweeps 40 seeds over 7 sizes and checks properties that hold for whatever was drawn, so no
// layout is written down here. The sizes include odd and one-cell grids, where halving the width
// or height leaves a middle line.
TEST(RandomMapTest, LayoutsAreMirroredFourWaysAndStayInsideTheQuarter) {
  struct Size {
    int w, h;
  };
  const std::vector<Size> sizes = {{10, 10}, {3, 5}, {1, 1}, {7, 9}, {2, 3}, {11, 4}, {3, 3}};
  // The last pattern opens with an absent row, the counterpart of null in the JSON form.
  const Patterns patterns = {P({std::vector<std::int32_t>{5}}), P({std::vector<std::int32_t>{1, 2}, std::vector<std::int32_t>{3}}),
                             P({std::nullopt, std::vector<std::int32_t>{4}})};
  for (const Size& s : sizes) {
    for (int seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h) + " seed " + std::to_string(seed));
      engine::Random::InitState(seed);
      const Grid g = RandomMap().GenerateMap(s.w, s.h, 4, 4, patterns);
      ASSERT_EQ(g.size(), static_cast<std::size_t>(s.w * s.h));
      auto at = [&](int r, int c) { return g[static_cast<std::size_t>(r * s.w + c)]; };
      // Stops before an odd middle row, which is not mirrored: with height 5, rows 0 and 1 are
      // compared with 4 and 3, and row 2 is left out. The max keeps one row to check when the
      // height is 1.
      for (int r = 0; r < std::max(1, s.h / 2); ++r) {
        for (int c = 0; c < s.w; ++c) {
          EXPECT_EQ(at(r, c), at(r, s.w - 1 - c)) << "across the vertical axis at " << r << "," << c;
          EXPECT_EQ(at(s.h - 1 - r, c), at(r, c)) << "across the horizontal axis at " << r << "," << c;
        }
      }
      // The quarter is 3 / 2 = 1 column wide and its mirror is column 2, so a value in column 1
      // would mean that a pattern ran past the quarter.
      if (s.w == 3) {
        for (int r = 0; r < s.h; ++r) EXPECT_EQ(at(r, 1), 0) << "the middle column of a 3-wide grid";
      }
      // The patterns hold 1 to 5, and 0 marks an empty cell.
      for (std::int32_t v : g) EXPECT_TRUE(v >= 0 && v <= 5);
    }
  }
}

TEST(RandomMapTest, BandsTriesAndBoundsBehaveAsLaidDown) {
  // One band, one pattern, one column: fully determined. The odd middle row keeps the pattern's
  // lower row and is not mirrored.
  const Grid middle = RandomMap().GenerateMap(2, 3, 1, 2, {P({std::vector<std::int32_t>{7}, std::vector<std::int32_t>{8}})});
  // Read in rows of two: 7 7, then 8 0, then 7 7. The 0 beside the 8 is the half that got no
  // mirror, and the last row copies the first.
  EXPECT_EQ(middle, (Grid{7, 7, 8, 0, 7, 7}));
  // A pattern wider than the quarter is never placed.
  for (int seed = 1; seed < 20; ++seed) {
    engine::Random::InitState(seed);
    // The quarter of a 4-wide grid has 2 columns and the pattern needs 3, so the grid stays empty
    // whatever the seed.
    const Grid wide = RandomMap().GenerateMap(4, 6, 3, 5, {P({std::vector<std::int32_t>{1, 1, 1}})});
    EXPECT_TRUE(std::all_of(wide.begin(), wide.end(), [](int v) { return v == 0; }));
  }
  // Many patterns asked for, one fits per band: the 100 tries end the band.
  engine::Random::InitState(3);
  // The quarter is 2 columns by 1 row, so a single 6 6 fills it and the mirrors make eight sixes.
  // Without a limit on tries the other requested patterns would never find room.
  const Grid full = RandomMap().GenerateMap(4, 2, 1, 1000, {P({std::vector<std::int32_t>{6, 6}})});
  EXPECT_EQ(full, (Grid{6, 6, 6, 6, 6, 6, 6, 6}));
  // A placement test that reaches past the table fails the call.
  EXPECT_THROW(RandomMap().GenerateMap(4, 2, 1, 2,
                                       {P({std::vector<std::int32_t>{1}, std::vector<std::int32_t>{1},
                                           std::vector<std::int32_t>{1}})}),
               engine::ScriptError);
  // An empty pattern list and a grid of width 0 raise the same error type as the failed placement.
  EXPECT_THROW(RandomMap().GenerateMap(4, 4, 2, 2, {}), engine::ScriptError);
  EXPECT_THROW(RandomMap().GenerateMap(0, 4, 2, 2, {P({std::vector<std::int32_t>{1}})}), engine::ScriptError);
}

// Lays two chunks before each test, which gives the areas "Road_1" (10 x 8 cells) and "Flat_2".
// The default callback appends one "value@x,y,z" text per obstacle to a script table; tests that
// need another reaction register their own under the same name.
class ObstacleGrids : public FieldTest {
protected:
  void SetUp() override {
    FieldTest::SetUp();
    fm_->InitSceneData();
    Lay({"A", "Flat"});
    Callback("callback_create_game_obstacle",
             "function(v, x, y, z) reports = reports or {}; reports[#reports + 1] = v .. '@' .. x .. ',' .. y .. ',' .. z end");
  }
  // The script table is made by the first report, so the fallback turns "nothing reported" into an
  // empty list.
  std::vector<std::string> Reports() { return Run<std::vector<std::string>>("return reports or {}"); }
  // Uses at, so asking for an area that was not filed throws instead of adding an empty entry to
  // the maps.
  const MapInfo& Info(const std::string& id) { return *fm_->maps.at(id); }
};

// The layout is random, so the expected reports are rebuilt from the filed grid. They come row by
// row, for values above 0 only, with half the grid size taken off: column 3 of row 2 is reported
// at x = 3 - 5 = -2 and z = 2 - 4 = -2.
TEST_F(ObstacleGrids, RandomLayoutsAreFiledAndTheirObstacleCellsReportedCentred) {
  engine::Random::InitState(7);
  fm_->create_random_obstacle("Road_1", 3, 4, "[[[5]], [[2, 2], null, [3]]]", true);
  const MapInfo& m = Info("Road_1");
  ASSERT_EQ(m.width, 10);
  ASSERT_EQ(m.height, 8);
  std::vector<std::string> expected;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 10; ++c)
      if (int v = m.grids[static_cast<std::size_t>(r * 10 + c)]; v > 0)
        expected.push_back(std::to_string(v) + "@" + std::to_string(c - 5) + ",0," + std::to_string(r - 4));
  // Guards the comparison below, which two empty lists would pass.
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(Reports(), expected);

  // Drops the reports of the first call, so that the silence of the second one can be seen.
  Run("reports = {}");
  fm_->create_random_obstacle("Road_1", 3, 4, "[[[5]]]", false);
  EXPECT_TRUE(Reports().empty()) << "filed without reports";

  // A failing report fails the call.
  Callback("callback_create_game_obstacle", "function() error('no room') end");
  EXPECT_ANY_THROW(fm_->create_random_obstacle("Road_1", 3, 4, "[[[5]]]", true));
}

// All cases share one world with no reset in between, so a grid or report left by one refused call
// would also fail the cases after it.
TEST_F(ObstacleGrids, BadInputToTheLayoutsIsAScriptErrorAndFilesNothing) {
  struct Case {
    const char* what;
    std::string area;
    std::string json;
    bool listed;
  };
  // In the case of the element without obstacle the first element is good. That it goes unreported
  // shows that the list is checked as a whole before reporting starts.
  const std::vector<Case> cases = {
      {"patterns that are not JSON", "Road_1", "[[[5]", false},
      {"a pattern cell that is not an integer", "Road_1", "[[[1.5]]]", false},
      {"no pattern", "Road_1", "[]", false},
      {"an unknown area", "Road_9", "[[[5]]]", false},
      {"an NPC box under one cell wide", "Flat_2", "[[[5]]]", false},
      {"a list element without obstacle", "Road_1", R"([{"x": 1, "y": 0, "z": 1, "obstacle": 2}, {"x": 1, "y": 0, "z": 2}])", true},
      {"a list coordinate that is not an integer", "Road_1", R"([{"x": "a", "y": 0, "z": 1, "obstacle": 2}])", true},
      {"a list that is not an array", "Road_1", R"({"x": 1})", true},
      {"a list for an unknown area", "Nowhere", R"([{"x": 1, "y": 0, "z": 1, "obstacle": 2}])", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.listed) {
      EXPECT_THROW(fm_->load_obstacle_formConfig(c.area, c.json), engine::ScriptError);
    } else {
      EXPECT_THROW(fm_->create_random_obstacle(c.area, 3, 3, c.json, true), engine::ScriptError);
    }
    EXPECT_TRUE(fm_->maps.empty());
    EXPECT_TRUE(Reports().empty()) << "no obstacle reported for a grid that was not filed";
  }
}

// Coordinates wrap by the grid size, 10 across and 8 deep: x 25 lands in column 5, z 17 in row 1,
// and -1 in the last column or row. Unlike random layouts, the reports carry the wrapped column
// and row uncentred, and y as given.
TEST_F(ObstacleGrids, ListedCellsWrapIntoTheGridAndEveryEntryIsReported) {
  struct Case {
    int x, z, value;
    int column, row;
  };
  const std::vector<Case> cases = {
      {12, 3, 4, 2, 3},   // wraps past the right edge
      {-1, 3, 5, 9, 3},   // a negative column is the last one, in the same row
      {0, -1, 6, 0, 7},   // a negative row is the last row
      {25, 17, 0, 5, 1},  // a value 0 is reported too
      {3, 2, -7, 3, 2},   // other values are kept as given
  };
  std::string json = "[";
  // The text holds only the opening bracket before the first entry, hence the length test for the
  // comma.
  for (const Case& c : cases)
    json += (json.size() > 1 ? "," : "") + std::string("{\"x\": ") + std::to_string(c.x) + ", \"y\": 9, \"z\": " +
            std::to_string(c.z) + ", \"obstacle\": " + std::to_string(c.value) + "}";
  json += "]";
  fm_->load_obstacle_formConfig("Road_1", json);
  const MapInfo& m = Info("Road_1");
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(m.grids[static_cast<std::size_t>(c.row * 10 + c.column)], c.value) << c.x << "," << c.z;
    expected.push_back(std::to_string(c.value) + "@" + std::to_string(c.column) + ",9," + std::to_string(c.row));
  }
  EXPECT_EQ(Reports(), expected);
  // Five entries went to five different cells, but one has the value 0, so 4 of the 80 cells are
  // taken.
  EXPECT_EQ(std::count(m.grids.begin(), m.grids.end(), 0), 80 - 4);

  // A report that fails is logged and the next entry follows.
  Callback("callback_create_game_obstacle", "function(v) if v == 1 then error('bad') end; seen = (seen or 0) + 1 end");
  engine::LogCapture log;
  // The first entry raises an error and the second still counts, so seen ends at 1. A failing
  // report during a random layout ends the call instead.
  fm_->load_obstacle_formConfig("Road_1", R"([{"x": 1, "y": 0, "z": 1, "obstacle": 1}, {"x": 2, "y": 0, "z": 1, "obstacle": 2}])");
  EXPECT_EQ(Run<int>("return seen"), 1);
  EXPECT_TRUE(log.HasContaining(engine::LogType::Error, "bad"));
}

TEST_F(ObstacleGrids, BakedLayoutsMapTheirCellsFromTheRoadblockOffset) {
  fm_->init_obstacle_scene("maps/field/A#1", "Obstacles/Block3");
  const MapInfo& m = Info("maps/field/A#1");
  ASSERT_EQ(m.width, 10);
  ASSERT_EQ(m.height, 8);
  ASSERT_NE(m.root.get(), nullptr);
  EXPECT_EQ(m.root.get()->gameObject()->name(), "Roadblock_3");
  EXPECT_EQ(m.root.get()->GetChild(0)->gameObject()->name(), "Block3(Clone)") << "the model under its roadblock";
  // The roadblock sits at (6, 0, 5) from the NPC node: grid (r, k) reads baked (5 - r, 6 - k).
  struct Cell {
    int r, k, value;
  };
  // The baked table is 4 wide and 3 high, numbered from 100 in row order. Grid (4, 5) reads baked
  // (5 - 4, 6 - 5) = (1, 1), which holds 100 + 1 * 4 + 1 = 105. Grid (4, 2) would need baked
  // column 4 and grid (2, 4) baked row 3, both outside the table.
  const std::vector<Cell> cells = {
      {4, 5, 105}, {4, 3, 107}, {3, 4, 110}, {3, 3, 111},
      {5, 5, 0},  // baked row 0 is never read
      {4, 6, 0},  // nor baked column 0
      {4, 2, 0},  // past the baked width
      {2, 4, 0},  // past the baked height
  };
  for (const Cell& c : cells) EXPECT_EQ(m.grids[static_cast<std::size_t>(c.r * 10 + c.k)], c.value) << c.r << "," << c.k;
  // Baked rows 1 and 2 by columns 1 to 3 give 2 * 3 = 6 cells.
  EXPECT_EQ(std::count_if(m.grids.begin(), m.grids.end(), [](int v) { return v != 0; }), 6);

  EXPECT_THROW(fm_->init_obstacle_scene("maps/field/A#1", "Obstacles/Block4"), engine::ScriptError) << "a short baked table";
  EXPECT_THROW(fm_->init_obstacle_scene("maps/field/A#1", "Obstacles/Block5"), engine::ScriptError) << "an empty reference list";
  EXPECT_THROW(fm_->init_obstacle_scene("nope", "Obstacles/Block3"), engine::ScriptError);
  EXPECT_THROW(fm_->init_obstacle_scene("maps/field/A#1", "Obstacles/Missing"), engine::ScriptError);
  // Only the first, successful call has an entry; the four refused ones added none.
  EXPECT_EQ(fm_->maps.size(), 1u);
}

TEST_F(ObstacleGrids, IndexesMapToCentredPositionsAndTakenCellsAreNotIdle) {
  fm_->load_obstacle_formConfig("Road_1", R"([{"x": 0, "y": 0, "z": 0, "obstacle": 3}])");
  // Index 23 in a 10-wide grid is row 2, column 3, and taking off 5 and 4 gives (-2, 0, -2). The
  // last argument 0 only asks for the position, while 1 also marks the cell as taken with -1.
  EXPECT_EQ(fm_->Index2Position(23, "Road_1", 0), engine::Vector3(-2, 0, -2));
  EXPECT_EQ(fm_->Index2Position(0, "Road_1", 0), engine::Vector3(-5, 0, -4));
  // An unknown area answers the zero vector, or -1 for an idle index, and does not throw.
  EXPECT_EQ(fm_->Index2Position(23, "none", 1), engine::Vector3(0.0f));
  EXPECT_EQ(fm_->GetIdleGridIndex("none"), -1);
  fm_->Index2Position(23, "Road_1", 1);
  EXPECT_EQ(Info("Road_1").grids[23], -1);
  std::set<int> seen;
  for (int seed = 1; seed <= 3000; ++seed) {
    engine::Random::InitState(seed);
    seen.insert(fm_->GetIdleGridIndex("Road_1"));
  }
  EXPECT_EQ(seen.count(23), 0u);
  EXPECT_EQ(seen.count(0), 0u);
  // Of 80 cells, 0 holds the obstacle and 23 was just marked, which leaves 78. With 3000 seeded
  // draws there are about 38 per free cell, and the outcome is the same in each run.
  EXPECT_EQ(seen.size(), 78u) << "every free cell is drawn";
  EXPECT_THROW(fm_->Index2Position(80, "Road_1", 1), engine::ScriptError);
  EXPECT_THROW(fm_->Index2Position(-1, "Road_1", 1), engine::ScriptError);

  // Filing an empty list replaces the grid, so the earlier marks are gone. Once all 80 cells are
  // marked, asking for an idle one throws, unlike the -1 for an unknown area.
  fm_->load_obstacle_formConfig("Road_1", "[]");
  for (int i = 0; i < 80; ++i) fm_->Index2Position(i, "Road_1", 1);
  EXPECT_THROW(fm_->GetIdleGridIndex("Road_1"), engine::ScriptError);
}

// The arguments are area, cell value, number of positions, combatant id and style. Cells 11 and 47
// hold the 9s, so asking for 3 positions yields just 2, and a count of 0 or less yields none.
TEST_F(ObstacleGrids, RandomPositionsComeFromMatchingCellsNearestFirstForTheNearStyle) {
  // Two cells of value 9, every other cell 1.
  std::string json = "[";
  for (int i = 0; i < 80; ++i)
    json += (i ? "," : "") + std::string("{\"x\": ") + std::to_string(i % 10) + ", \"y\": 0, \"z\": " + std::to_string(i / 10) +
            ", \"obstacle\": " + (i == 11 || i == 47 ? "9" : "1") + "}";
  json += "]";
  fm_->load_obstacle_formConfig("Road_1", json);
  Member(1, engine::Vector3(-5, 0, -4));  // over cell 0 (the NPC node is at the origin)

  EXPECT_EQ(fm_->GetRandomPositionList("Road_1", 9, 3, 1, 1).size(), 2u);
  EXPECT_TRUE(fm_->GetRandomPositionList("Road_1", 9, 0, 1, 1).empty());
  EXPECT_TRUE(fm_->GetRandomPositionList("Road_1", 9, -2, 1, 2).empty());
  EXPECT_TRUE(fm_->GetRandomPositionList("none", 9, 3, 1, 2).empty());
  EXPECT_THROW(fm_->GetRandomPositionList("Road_1", 1, 3, 42, 2), engine::ScriptError) << "unknown combatant";

  // Style 1 reaches every candidate; the near style only the count * 10 nearest.
  std::set<std::pair<float, float>> any, near;
  for (int seed = 1; seed <= 3000; ++seed) {
    engine::Random::InitState(seed);
    for (const auto& p : fm_->GetRandomPositionList("Road_1", 1, 1, 1, 1)) any.insert({p.x, p.z});
    for (const auto& p : fm_->GetRandomPositionList("Road_1", 1, 1, 1, 2)) near.insert({p.x, p.z});
  }
  EXPECT_EQ(any.size(), 78u);
  EXPECT_EQ(near.size(), 10u);
  // Seen from cell 0, the ten nearest cells of value 1 have squared distances 0, 1, 1, 4, 4, 5, 5,
  // 8, 9 and 9; the one at distance 2 is cell 11, which holds a 9. The bound of 10 leaves a little
  // slack above the largest.
  for (const auto& [x, z] : near) EXPECT_LE((x + 5) * (x + 5) + (z + 4) * (z + 4), 3.0f * 3.0f + 1.0f) << x << "," << z;
  const auto two = fm_->GetRandomPositionList("Road_1", 1, 2, 1, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NE(two[0], two[1]) << "a cell is chosen once";
}

// The box is centred at z 5 with size 1, so its near face is at 4.5: a ray to z 10 crosses it and
// one to z 4 does not reach it. The last check starts inside the box, yet a ray without length
// finds nothing.
TEST_F(ObstacleGrids, TheObstacleRaySeesOnlyLayerTen) {
  Box(engine::Vector3(0, 0, 5), engine::Vector3(1, 1, 1), "Obstacle");
  Box(engine::Vector3(5, 0, 0), engine::Vector3(1, 1, 1), "Wall");
  EXPECT_TRUE(fm_->GetLineObstacle(0, 0, 0, 0, 0, 10));
  EXPECT_FALSE(fm_->GetLineObstacle(0, 0, 0, 0, 0, 4)) << "stops short of the box";
  EXPECT_FALSE(fm_->GetLineObstacle(0, 0, 0, 10, 0, 0)) << "a wall is not an obstacle";
  EXPECT_FALSE(fm_->GetLineObstacle(0, 0, 5, 0, 0, 5)) << "start equal to end";
}

// A key that is not a number goes under 0, and a repeated key keeps the later style: "3" ends as
// ice. An entry with a key but no style is refused.
TEST_F(ObstacleGrids, StylesAreFiledByIndexText) {
  fm_->init_obstacle_style("Road_1", {{"3", "stone"}, {"x", "wood"}, {"3", "ice"}});
  EXPECT_EQ(fm_->MapObstac["Road_1"], (std::map<std::int32_t, std::string>{{0, "wood"}, {3, "ice"}}));
  EXPECT_THROW(fm_->init_obstacle_style("Road_1", {{"4"}}), engine::ScriptError);
}

// Only the custom type announces its own index text; grass_ice announces its type name. The fields
// can be set after AddComponent because the announcement waits for the first frame, and the second
// frame shows that it is not repeated.
TEST_F(ObstacleGrids, AnObstacleCreatorAnnouncesItselfOnceWhenItStarts) {
  Callback("callback_create_custom_obstacle", "function(index, go) made = (made or '') .. index .. '=' .. go.name .. ';' end");
  struct Case {
    ObstacleType type;
    const char* index;
    const char* expected;
  };
  const std::vector<Case> cases = {{ObstacleType::grass_ice, "ignored", "grass_ice"}, {ObstacleType::custom, "K7", "K7"}};
  std::string expected;
  for (const Case& c : cases) {
    engine::GameObject* go = engine::GameObject::Create(std::string("Crate_") + c.expected);
    auto* creator = go->AddComponent<ObstacleCreator>();
    creator->obstacleType = c.type;
    creator->obstacleIndex = c.index;
    expected += std::string(c.expected) + "=Crate_" + c.expected + ";";
  }
  testsupport::Frames(2);
  EXPECT_EQ(Run<std::string>("return made"), expected);
}

TEST(ObstacleMapAsset, PayloadsThatBreakTheFormatAreRefused) {
  // A fractional size is cut, 4.7 to 4. Three data values for 4 x 3 cells are accepted here,
  // because a table that is too short is refused only when it is laid.
  const auto good = ObstacleMap::FromJson("M", R"({"WidthAndHeight": [4.7, 3], "NevMeshdata": [1, -2, 3]})");
  EXPECT_EQ(good->Width(), 4);
  EXPECT_EQ(good->Height(), 3);
  EXPECT_EQ(good->NevMeshdata, (std::vector<std::int32_t>{1, -2, 3}));
  // Among these, 1e12 and 4294967296 (two to the power 32) do not fit a 32-bit integer.
  for (const char* bad : {"[1]", "{\"WidthAndHeight\": [1]}", "{\"WidthAndHeight\": [-1, 2]}",
                          "{\"WidthAndHeight\": [1e12, 2]}", "{\"NevMeshdata\": [1.5]}", "{\"NevMeshdata\": [4294967296]}",
                          "{\"Center\": [1, 2]}", "not json"})
    EXPECT_THROW(ObstacleMap::FromJson("M", bad), engine::AssetLoadError) << bad;
}

}  // namespace
}  // namespace battletest
