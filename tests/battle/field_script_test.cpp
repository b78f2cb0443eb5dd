// The battlefield as the scripts drive it: a chain of three chunks, a baked and a seeded random
// obstacle grid, fans and line of sight around the player, and the chunks released.

#include <string>
#include <vector>

#include "battle/RandomMap.h"
#include "engine/core/object.h"
#include "engine/core/random.h"
#include "tests/battle/field_fixture.h"

namespace battletest {
namespace {

// Runs the field's script calls in one Lua chunk, then checks from C++ what it left behind: the
// random grid against a second run of the generator, and the released chunks against the scene
// lookup and the map's children. The Lua globals scenes and obstacles collect what the callbacks
// report, so the callbacks are registered before the script runs, and the random seed is set
// before it too.
class FieldScript : public FieldTest {};

TEST_F(FieldScript, ScriptsLayTheFieldFillItsGridsQueryAroundThePlayerAndReleaseIt) {
  testsupport::InstallExpect(Lua());
  Member(1, engine::Vector3(0, 0, 10));  // the player, facing +z
  Member(2, engine::Vector3(0, 0, 14));
  Member(3, engine::Vector3(3, 0, 10));
  // The box spans x 1.25 to 1.75, between combatants 1 and 3, and leaves the line from 1 to 2
  // along z clear.
  Box(engine::Vector3(1.5f, 0.5f, 10), engine::Vector3(0.5f, 2, 2), "Obstacle", "Obstacle");
  Callback("callback_create_game_scene", "function(i, name, key) scenes[#scenes + 1] = key end");
  Callback("callback_create_game_obstacle", "function(v, x, y, z) obstacles[#obstacles + 1] = {v = v, x = x, z = z} end");
  // The grid comparison after the script rests on this seed: the layout has to come from the first
  // draws after it.
  engine::Random::InitState(42);

  // Cells are numbered from 0 while Lua tables start at 1, hence the + 1: row 4, column 5 is cell
  // 45 and entry 46, and its position is x 5 - 5 = 0, z 4 - 4 = 0. In the circle of radius 4
  // combatant 2 stands exactly 4 away and is left out.
  Run(R"lua(
    scenes, obstacles = {}, {}
    local fm = APP.FightManager
    fm:InitSceneData()
    local paths = {"maps/field/A", "maps/field/B", "maps/field/C"}
    fm:LoadScene(paths)
    fm:InitScene(paths)
    expect(#scenes == 3 and scenes[1] == "maps/field/A#1" and scenes[3] == "maps/field/C#3", "three chunks reported")
    expect(fm:GetLastSceneName() == "Road_3", "the last chunk's name")
    expect(fm:GetSceneChild("maps/field/B#2", "Gate").name == "Gate", "a node of a chunk")

    -- The first chunk's baked layout, the last one's random layout.
    fm:init_obstacle_scene("maps/field/A#1", "Obstacles/Block3")
    local baked = fm:GetMapInfo("maps/field/A#1")
    expect(baked.width == 10 and baked.height == 8 and baked.grids[4 * 10 + 5 + 1] == 105, "baked cells")
    expect(#obstacles == 0, "a baked layout reports nothing")
    fm:create_random_obstacle(fm:GetLastSceneName(), 3, 3, "[[[5]], [[2, 2], null, [3]]]", true)
    local random = fm:GetMapInfo("Road_3")
    local filled = 0
    for _, v in ipairs(random.grids) do if v > 0 then filled = filled + 1 end end
    expect(filled > 0 and filled == #obstacles, "every obstacle cell reported")
    local cell = fm:GetIdleGridIndex("Road_3")
    expect(random.grids[cell + 1] == 0, "a free cell")
    local p = fm:Index2Position(cell, "Road_3", 1)
    expect(p.x == cell % 10 - 5 and p.z == math.floor(cell / 10) - 4, "its centred position")
    expect(fm:GetMapInfo("Road_3").grids[cell + 1] == -1, "taken")

    -- Around the player.
    local fan = fm:GetFanArearMember(1, 6, 45, 0)
    expect(#fan == 1 and fan[1] == 2, "only the one ahead")
    local circle = fm:GetFanArearMemberToCircular(0, 0, 10, 4)
    expect(#circle == 2 and circle[1] == 1 and circle[2] == 3, "the circle")
    expect(#fan == 1, "a result table is the script's own")
    expect(not fm:CheckNoObstacleMember(1, 3), "the box is in the way")
    expect(fm:CheckNoObstacleMember(1, 2), "nothing ahead")
    expect(fm:GetLineObstacle(0, 0.5, 10, 3, 0.5, 10), "the obstacle layer")

    fm:ReleaseScene({"maps/field/A#1", "maps/field/B#2", "maps/field/C#3"})
  )lua");

  // The random layout is the generator's for that seed and those patterns.
  engine::Random::InitState(42);
  const std::vector<RandomMap::Pattern> patterns = {
      {std::vector<std::int32_t>{5}},
      {std::vector<std::int32_t>{2, 2}, std::nullopt, std::vector<std::int32_t>{3}}};
  std::vector<std::int32_t> grid = RandomMap().GenerateMap(10, 8, 3, 3, patterns);
  // The loop writes to the manager's own grid: the cell the script took is marked -1 there, which
  // the generator's layout does not have.
  for (std::int32_t& v : fm_->maps.at("Road_3")->grids)
    if (v == -1) v = 0;
  EXPECT_EQ(fm_->maps.at("Road_3")->grids, grid);

  // No frame is stepped in this test, so the end of the frame is run by hand before looking for
  // what the release left.
  engine::ObjectLifetime::EndOfFrame();
  for (const char* key : {"maps/field/A#1", "maps/field/B#2", "maps/field/C#3"}) EXPECT_EQ(fm_->GetScene(key), nullptr);
  EXPECT_EQ(map_->transform()->childCount(), 0);
}

}  // namespace
}  // namespace battletest
