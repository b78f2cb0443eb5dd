// The director's obstacle grids: random, baked and listed layouts over each area's "NPC" box,
// filed in `maps`, and the questions about free and used cells.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "battle/ComponentRefrence.h"
#include "battle/FightManager.h"
#include "battle/ObstacleMap.h"
#include "battle/RandomMap.h"
#include "combatants/EntityModel.h"
#include "combatants/FightMember.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/core/json_depth.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/script_error.h"
#include "engine/core/transform.h"
#include "engine/physics/colliders.h"
#include "engine/physics/physics.h"
#include "host/EventManager.h"
#include "host/EventNames.h"
#include "host/RefObject.h"
#include "host/SceneObjectHelper.h"

namespace {

using Json = nlohmann::json;

// Areas larger than this many cells a side are refused: no map is anywhere near it.
constexpr float kMaxCellsASide = 4096.0f;
// Only bit 10 is set, so a ray cast with this mask tests layer 10 alone.
constexpr std::int32_t kObstacleLayerMask = 1 << 10;

// A measured area: the node whose collider gave the size, and the cell counts along x (width) and
// z (height).
struct Box {
  engine::Transform* node;
  std::int32_t width;
  std::int32_t height;
};

// The node's box collider as a grid size; throws ScriptError for none or a size outside 1-4096.
Box BoxOf(engine::Transform* npc, const char* op, const std::string& mapId) {
  auto* box = npc->gameObject()->GetComponent<engine::BoxCollider>();
  if (box == nullptr)
    throw engine::ScriptError(std::string("FightManager.") + op + ": the NPC node of '" + mapId + "' has no box collider");
  const engine::Vector3 size = box->size();
  // Written as a negated conjunction so that NaN, for which each comparison is false, is refused
  // too. The limits also keep the casts below within range.
  if (!(size.x >= 1.0f && size.z >= 1.0f && size.x <= kMaxCellsASide && size.z <= kMaxCellsASide))
    throw engine::ScriptError(std::string("FightManager.") + op + ": the NPC box of '" + mapId + "' is " +
                              std::to_string(size.x) + " x " + std::to_string(size.z) + ", not 1-4096 cells a side");
  // Fractions are cut off, so a box 12.9 units wide gives 12 columns.
  return Box{npc, static_cast<std::int32_t>(size.x), static_cast<std::int32_t>(size.z)};
}

std::int32_t Int32(const Json& v, const char* what, std::size_t at, const char* op) {
  if (!v.is_number_integer())
    throw engine::ScriptError(std::string("FightManager.") + op + ": element " + std::to_string(at) + ": " + what +
                              " is not an integer");
  // Read as 64 bits first, so that 3000000000 is seen to be too large instead of being narrowed to
  // another number.
  const auto i = v.get<std::int64_t>();
  if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())
    throw engine::ScriptError(std::string("FightManager.") + op + ": element " + std::to_string(at) + ": " + what +
                              " is outside 32 bits");
  return static_cast<std::int32_t>(i);
}

// Returns the text as a JSON array or throws. The depth is checked before parsing, so overly
// nested text never reaches the parser.
Json ParseJson(const std::string& text, const char* op) {
  std::string why;
  if (!engine::JsonWithinDepth(text, engine::kMaxJsonDepth, &why))
    throw engine::ScriptError(std::string("FightManager.") + op + ": " + why);
  // With exceptions turned off, malformed text yields a discarded value. That is not an array, so
  // the check below reports it as well.
  Json doc = Json::parse(text, nullptr, false);
  if (!doc.is_array()) throw engine::ScriptError(std::string("FightManager.") + op + ": the text is not a JSON array");
  return doc;
}

// Reads a list of patterns, each a list of rows, each row a list of integers or null. A null row
// is kept as an empty optional, which holds its place and stays distinct from a row without cells:
// [[[1,0],null,[2]]] becomes one pattern of three rows.
std::vector<RandomMap::Pattern> ParsePatterns(const std::string& text) {
  const Json doc = ParseJson(text, "create_random_obstacle");
  std::vector<RandomMap::Pattern> patterns;
  patterns.reserve(doc.size());
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (!doc[i].is_array())
      throw engine::ScriptError("FightManager.create_random_obstacle: pattern " + std::to_string(i) + " is not an array");
    RandomMap::Pattern p;
    for (const Json& row : doc[i]) {
      if (row.is_null()) {
        p.emplace_back(std::nullopt);
        continue;
      }
      if (!row.is_array())
        throw engine::ScriptError("FightManager.create_random_obstacle: pattern " + std::to_string(i) +
                                  " has a row that is neither an array nor null");
      std::vector<std::int32_t> cells;
      for (const Json& v : row) cells.push_back(Int32(v, "a cell", i, "create_random_obstacle"));
      p.emplace_back(std::move(cells));
    }
    patterns.push_back(std::move(p));
  }
  return patterns;
}

// The first run of decimal digits in the text; empty when there is none.
std::string FirstDigits(const std::string& text) {
  // The character is taken as unsigned because isdigit is undefined for negative values, which
  // bytes of non-ASCII names can have. "Roadblock_12_3" gives "12".
  auto begin = std::find_if(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
  auto end = std::find_if(begin, text.end(), [](unsigned char c) { return std::isdigit(c) == 0; });
  return std::string(begin, end);
}

// The pointer is borrowed from the map and holds only while that grid stays filed. Null means
// either no entry or an empty one.
const MapInfo* Find(const std::map<std::string, std::shared_ptr<MapInfo>>& maps, const std::string& id) {
  const auto it = maps.find(id);
  return it == maps.end() ? nullptr : it->second.get();
}

// Turns a row-major index into a position relative to the middle of the grid, one unit per cell.
// In a grid 10 wide and 6 high, index 23 is column 3, row 2, which gives (-2, 0, -1). The width
// must not be zero.
engine::Vector3 CellPosition(const MapInfo& m, std::int32_t index) {
  return engine::Vector3(static_cast<float>(index % m.width) - static_cast<float>(m.width) * 0.5f, 0.0f,
                         static_cast<float>(index / m.width) - static_cast<float>(m.height) * 0.5f);
}

}  // namespace

// Finds the "NPC" node of an area under "Map". It throws instead of returning null, so callers use
// the result unchecked.
engine::Transform* FightManager::FindAreaNpc(const std::string& mapId) const {
  engine::GameObject* map = engine::GameObject::Find("Map");
  if (map == nullptr) throw engine::ScriptError("FightManager: no active scene object 'Map' for the area '" + mapId + "'");
  // The '/' look-up falls back to "Map" itself for a first segment it does not find; only a node
  // really under the named area counts.
  engine::Transform* npc = ComponentRefrence::FindChilder(map->transform(), mapId + "/NPC");
  // The parent must carry the area's name and must not be "Map" itself, which would otherwise pass
  // when the area id is also "Map".
  if (npc == nullptr || npc->parent() == nullptr || npc->parent()->gameObject()->name() != mapId ||
      npc->parent() == map->transform())
    throw engine::ScriptError("FightManager: no area '" + mapId + "' with an 'NPC' node under 'Map'");
  return npc;
}

// Generates a random layout the size of the area's box and files it, replacing an earlier grid of
// the same id. The patterns are parsed first, so bad text throws before any grid changes. With
// create false, no obstacle is reported.
void FightManager::create_random_obstacle(const std::string& mapId, std::int32_t maxRow, std::int32_t maxCol,
                                          const std::string& patterns, bool create) {
  const std::vector<RandomMap::Pattern> parsed = ParsePatterns(patterns);
  engine::Debug::Log("!!!!!!!!!!12121212createRandomBlock!!!!!!!!!!!!!!!===");
  const Box box = BoxOf(FindAreaNpc(mapId), "create_random_obstacle", mapId);
  auto info = std::make_shared<MapInfo>();
  info->mapID = mapId;
  info->width = box.width;
  info->height = box.height;
  info->grids = RandomMap::GetInstance()->GenerateMap(box.width, box.height, maxRow, maxCol, parsed);
  // Filed before the callbacks run, so a callback can already query this grid. The local pointer
  // keeps it alive even if a callback files another one under the same id.
  maps[mapId] = info;
  if (!create) return;
  for (std::int32_t r = 0; r < info->height; ++r) {
    for (std::int32_t c = 0; c < info->width; ++c) {
      // Relies on GenerateMap returning width times height cells, row by row. Cells of 0 or below
      // are not reported.
      const std::int32_t v = info->grids[static_cast<std::size_t>(r * info->width + c)];
      if (v <= 0) continue;
      EventManager::LuaFunc fn = EventManager::GetInstance()->GetFunction(EventNames::CALLBACK_CREATE_GAME_OBSTACLE);
      if (!fn) continue;
      // Passes the cell's value and its centred position, by the same formula as CellPosition:
      // column 3 of 10 gives x = -2.
      fn.Call<void>(v, static_cast<float>(c) - static_cast<float>(info->width) * 0.5f, 0.0f,
                    static_cast<float>(r) - static_cast<float>(info->height) * 0.5f);
    }
  }
}

// Builds a grid from a JSON list of cells, files it, then reports each entry to the callback.
void FightManager::load_obstacle_formConfig(const std::string& mapId, const std::string& json) {
  const Box box = BoxOf(FindAreaNpc(mapId), "load_obstacle_formConfig", mapId);
  const Json doc = ParseJson(json, "load_obstacle_formConfig");
  // The whole list is read before anything is filed or reported, so a bad element leaves no
  // obstacles behind for a grid that was never filed.
  struct Entry {
    std::int32_t x, y, z, value;
  };
  std::vector<Entry> entries;
  entries.reserve(doc.size());
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const Json& e = doc[i];
    if (!e.is_object())
      throw engine::ScriptError("FightManager.load_obstacle_formConfig: element " + std::to_string(i) + " is not an object");
    for (const char* key : {"x", "y", "z", "obstacle"})
      if (!e.contains(key))
        throw engine::ScriptError("FightManager.load_obstacle_formConfig: element " + std::to_string(i) + ": " + key +
                                  " is missing");
    // Coordinates wrap into the grid on both sides: -1 is the last column or row.
    auto wrap = [](std::int32_t v, std::int32_t n) { return ((v % n) + n) % n; };
    // With a width of 10, x = 23 becomes 3 and x = -13 becomes 7. Adding n before the second
    // remainder is needed because C++ keeps the sign of a negative dividend. The height y and the
    // value are not wrapped.
    entries.push_back(Entry{wrap(Int32(e["x"], "x", i, "load_obstacle_formConfig"), box.width),
                            Int32(e["y"], "y", i, "load_obstacle_formConfig"),
                            wrap(Int32(e["z"], "z", i, "load_obstacle_formConfig"), box.height),
                            Int32(e["obstacle"], "obstacle", i, "load_obstacle_formConfig")});
  }
  auto info = std::make_shared<MapInfo>();
  info->mapID = mapId;
  info->width = box.width;
  info->height = box.height;
  // Cells the list does not mention stay 0, which GetIdleGridIndex counts as free.
  info->grids.assign(static_cast<std::size_t>(box.width) * static_cast<std::size_t>(box.height), 0);
  // When two entries wrap to the same cell the later value stays in the grid, though both entries
  // are reported below.
  for (const Entry& e : entries) info->grids[static_cast<std::size_t>(e.x + e.z * box.width)] = e.value;
  maps[mapId] = info;
  // Each entry reports the value it put in its cell.
  for (const Entry& e : entries) {
    EventManager::LuaFunc fn = EventManager::GetInstance()->GetFunction(EventNames::CALLBACK_CREATE_GAME_OBSTACLE);
    if (!fn) continue;
    // An error from the callback is logged, so the remaining entries are still reported.
    try {
      // Passes the wrapped cell coordinates themselves, not the centred positions that
      // create_random_obstacle sends. Values of 0 or below are reported too.
      fn.Call<void>(e.value, static_cast<float>(e.x), static_cast<float>(e.y), static_cast<float>(e.z));
    } catch (const std::exception& ex) {
      engine::Debug::LogError(std::string(EventNames::CALLBACK_CREATE_GAME_OBSTACLE) + "===>" + ex.what());
    }
  }
}

// Returns a fresh instance of the template, or null when there is no template. The template itself
// is not changed.
engine::GameObject* FightManager::LoadModel(const std::string& model) {
  engine::GameObject* original = EntityModel::LoadTemplate(model);
  return original != nullptr ? engine::Instantiate(original) : nullptr;
}

// Places a roadblock model in a live scene chunk and, if the model brings a baked layout, files a
// grid made from it under the chunk's key.
void FightManager::init_obstacle_scene(const std::string& chunkKey, const std::string& model) {
  const auto it = SceneDict.find(chunkKey);
  engine::GameObject* chunk = it == SceneDict.end() ? nullptr : it->second.get();
  if (chunk == nullptr) throw engine::ScriptError("FightManager.init_obstacle_scene: no live chunk under '" + chunkKey + "'");
  engine::Transform* npc = SceneObjectHelper::FindFrist(chunk->transform(), "NPC");
  // A chunk without an "NPC" node is measured by a box collider on its own root.
  const Box box = BoxOf(npc != nullptr ? npc : chunk->transform(), "init_obstacle_scene", chunkKey);

  engine::GameObject* instance = LoadModel(model);
  if (instance == nullptr) throw engine::ScriptError("FightManager.init_obstacle_scene: no template '" + model + "'");
  // The number in the instance's name picks its slot: a name containing "12" as its first digits
  // goes to "Roadblock.Roadblock_12".
  const std::string n = FirstDigits(instance->name());
  engine::Transform* parent = SceneObjectHelper::FindChilder(chunk->transform(), "Roadblock.Roadblock_" + n, true);
  instance->transform()->SetParent(parent, false);
  // Puts the instance at the slot's origin, so the offset measured from the slot further down also
  // holds for the model.
  instance->transform()->set_localPosition(engine::Vector3(0.0f));

  auto* refs = parent->gameObject()->GetComponentInChildren<RefObject>();
  // A roadblock without a RefObject is complete once placed: the call ends and no grid is filed.
  // The same happens below when the first listed object is not an ObstacleMap.
  if (refs == nullptr) return;
  if (refs->objects.empty())
    throw engine::ScriptError("FightManager.init_obstacle_scene: the RefObject under '" + parent->gameObject()->name() +
                              "' lists nothing");
  auto* baked = dynamic_cast<ObstacleMap*>(refs->objects.front().get());
  if (baked == nullptr) return;
  const std::int32_t bw = baked->Width(), bh = baked->Height();
  // The copy loop indexes up to width times height minus one, so a shorter array is refused before
  // it is read. Extra cells are ignored.
  if (baked->NevMeshdata.size() < static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh))
    throw engine::ScriptError("FightManager.init_obstacle_scene: the baked layout '" + baked->name() + "' holds " +
                              std::to_string(baked->NevMeshdata.size()) + " cells for " + std::to_string(bw) + " x " +
                              std::to_string(bh));

  const engine::Vector3 offset = parent->position() - box.node->position();
  // Checked before the casts, because converting NaN or a float beyond the integer range is
  // undefined.
  if (!std::isfinite(offset.x) || !std::isfinite(offset.z) || std::fabs(offset.x) > 1e6f || std::fabs(offset.z) > 1e6f)
    throw engine::ScriptError("FightManager.init_obstacle_scene: the roadblock lies too far from the NPC box");
  // One unit is one cell, and fractions are cut toward zero: -2.7 becomes -2.
  const auto c0 = static_cast<std::int32_t>(offset.x), r0 = static_cast<std::int32_t>(offset.z);
  auto info = std::make_shared<MapInfo>();
  info->mapID = chunkKey;
  info->width = box.width;
  info->height = box.height;
  info->root = engine::Handle<engine::Transform>::From(parent);
  info->grids.assign(static_cast<std::size_t>(box.width) * static_cast<std::size_t>(box.height), 0);
  for (std::int32_t r = 0; r < box.height; ++r) {
    for (std::int32_t k = 0; k < box.width; ++k) {
      // The baked layout is read in the opposite direction along both axes. With r0 = 5, c0 = 4
      // and a baked width of 6, grid cell row 2, column 1 reads baked row 3, column 3, which is
      // element 21. Row 0 and column 0 of the layout are not read, and grid cells that fall
      // outside it stay 0.
      const std::int32_t br = r0 - r, bc = c0 - k;
      if (br >= 1 && br < bh && bc >= 1 && bc < bw)
        info->grids[static_cast<std::size_t>(r * box.width + k)] =
            baked->NevMeshdata[static_cast<std::size_t>(br) * static_cast<std::size_t>(bw) + static_cast<std::size_t>(bc)];
    }
  }
  // Filed last, so a failed check above leaves an earlier grid under this key in place.
  maps[chunkKey] = info;
}

// Merges index and style pairs into the area's styles. The work is done on a copy, so a short pair
// throws without changing the styles already filed. For a repeated index the later pair wins.
void FightManager::init_obstacle_style(const std::string& mapId, const std::vector<std::vector<std::string>>& pairs) {
  std::map<std::int32_t, std::string> styles = MapObstac[mapId];
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // The message counts pairs from 1, unlike the JSON errors, which count from 0.
    if (pairs[i].size() < 2)
      throw engine::ScriptError("FightManager.init_obstacle_style: pair " + std::to_string(i + 1) +
                                " needs an index and a style");
    std::int32_t index = 0;
    try {
      std::size_t used = 0;
      const long long v = std::stoll(pairs[i][0], &used);
      // The whole text must be a number within 32 bits. "12a" stops after two characters and falls
      // back to index 0, as does text that stoll rejects, so such pairs all set the style of index
      // 0.
      if (used == pairs[i][0].size() && v >= std::numeric_limits<std::int32_t>::min() &&
          v <= std::numeric_limits<std::int32_t>::max())
        index = static_cast<std::int32_t>(v);
    } catch (const std::exception&) {
      index = 0;
    }
    styles[index] = pairs[i][1];
  }
  MapObstac[mapId] = std::move(styles);
}

// Draws up to count different cells holding the given value and returns their centred positions.
// The list is empty for an unknown map or a count below 1, and shorter than count when too few
// cells match. The grid is not marked, so a later call can return the same cells.
std::vector<engine::Vector3> FightManager::GetRandomPositionList(const std::string& mapId, std::int32_t value,
                                                                 std::int32_t count, std::int32_t memberId,
                                                                 std::int32_t style) {
  std::vector<engine::Vector3> result;
  const MapInfo* m = Find(maps, mapId);
  if (m == nullptr || count <= 0) return result;
  std::vector<std::int32_t> candidates;
  for (std::size_t i = 0; i < m->grids.size(); ++i)
    if (m->grids[i] == value) candidates.push_back(static_cast<std::int32_t>(i));

  std::size_t pool = candidates.size();
  // Style 1 draws from all matching cells and ignores memberId. Other styles need a living entry
  // for that combatant and prefer cells near it.
  if (style != 1) {
    const std::shared_ptr<FightMember> member = GetFightMember(memberId);
    if (!member)
      throw engine::ScriptError("FightManager.GetRandomPositionList: no combatant " + std::to_string(memberId));
    // Taken relative to the "NPC" node, because CellPosition also measures from the middle of the
    // area.
    const engine::Vector3 reference = member->GetPosition() - FindAreaNpc(mapId)->position();
    // By exact distance, equals kept in index order: an ordering, unlike comparing distances
    // truncated to whole units, and it keeps every order those comparisons fix.
    std::vector<std::pair<float, std::int32_t>> byDistance;
    byDistance.reserve(candidates.size());
    for (std::int32_t c : candidates) byDistance.emplace_back(engine::math::Distance(CellPosition(*m, c), reference), c);
    std::stable_sort(byDistance.begin(), byDistance.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < byDistance.size(); ++i) candidates[i] = byDistance[i].second;
    // Limits the draw to the nearest ten cells per requested position: a count of 3 draws from the
    // closest 30, or from all if there are fewer.
    pool = std::min<std::size_t>(static_cast<std::size_t>(count) * 10u, candidates.size());
  }
  while (result.size() < static_cast<std::size_t>(count) && !candidates.empty()) {
    // The pool shrinks only when fewer candidates remain. With 40 candidates and a pool of 30, the
    // first pick leaves 39, so the next nearest cell moves into the pool.
    pool = std::min(pool, candidates.size());
    const auto pick = static_cast<std::size_t>(engine::Random::Range(0, static_cast<int>(pool)));
    result.push_back(CellPosition(*m, candidates[pick]));
    // Removing the pick prevents repeats and keeps the rest in distance order.
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  return result;
}

// Picks a random free cell, one whose value is 0. An unknown map gives -1, while a known map with
// no free cell throws. The cell is not reserved; Index2Position with remove set to 1 does that.
std::int32_t FightManager::GetIdleGridIndex(const std::string& mapId) {
  const MapInfo* m = Find(maps, mapId);
  if (m == nullptr) return -1;
  // IdleGrids is rebuilt on each call, so changes made to the grid since the last call are seen.
  IdleGrids.clear();
  for (std::size_t i = 0; i < m->grids.size(); ++i)
    if (m->grids[i] == 0) IdleGrids.push_back(static_cast<std::int32_t>(i));
  if (IdleGrids.empty()) throw engine::ScriptError("FightManager.GetIdleGridIndex: the grid of '" + mapId + "' has no free cell");
  return IdleGrids[static_cast<std::size_t>(engine::Random::Range(0, static_cast<int>(IdleGrids.size())))];
}

// Converts a cell index to its centred position and, if asked, takes the cell out of use. An
// unknown map gives the origin, which is also the position of a cell in the middle of a grid with
// even sides.
engine::Vector3 FightManager::Index2Position(std::int32_t index, const std::string& mapId, std::int32_t remove) {
  const auto it = maps.find(mapId);
  if (it == maps.end()) return engine::Vector3(0.0f);
  MapInfo& m = *it->second;
  // CellPosition divides by the width, so a zero here must not get through.
  if (m.width < 1) throw engine::ScriptError("FightManager.Index2Position: the grid of '" + mapId + "' has no column");
  if (remove == 1) {
    // The range is checked only when the grid is about to be written. Without removal the index is
    // used for arithmetic alone, and one outside the grid gives a position outside the area.
    if (index < 0 || static_cast<std::size_t>(index) >= m.grids.size())
      throw engine::ScriptError("FightManager.Index2Position: cell " + std::to_string(index) + " is outside the grid of '" +
                                mapId + "'");
    // -1 is neither free for GetIdleGridIndex nor a match for GetRandomPositionList when it looks
    // for 0.
    m.grids[static_cast<std::size_t>(index)] = -1;
  }
  return CellPosition(m, index);
}

// Tells whether something on the obstacle layer lies between two points. The distance argument
// ends the ray at the end point, so objects beyond it do not count, and null is passed because no
// hit details are needed.
bool FightManager::GetLineObstacle(float sx, float sy, float sz, float ex, float ey, float ez) const {
  const engine::Vector3 start(sx, sy, sz), end(ex, ey, ez);
  return engine::Physics::Raycast(start, end - start, nullptr, engine::math::Distance(start, end), kObstacleLayerMask);
}
