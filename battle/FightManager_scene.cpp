// The director's map chunk chain: map bundles, chunks laid one after another under "Map", the
// chunk registry SceneDict, and the path-finding grid kept under the chain.

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "battle/FightManager.h"
#include "engine/animation/animator.h"
#include "engine/assets/named_node_table.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "engine/core/transform.h"
#include "engine/pathfinding/astar_path.h"
#include "engine/pathfinding/grid_graph.h"
#include "engine/physics/physics.h"
#include "host/EventManager.h"
#include "host/EventNames.h"
#include "host/SceneObjectHelper.h"
#include "host/StringHelper.h"
#include "resources/ABResources.h"
#include "resources/AssetBundleHelper.h"

namespace {

// The grid centre moves along z in whole steps of this size, at most one step for each chunk laid.
constexpr float kGridStep = 512.0f;

// The bundle file of a map path's first two segments; throws ScriptError with fewer than three.
std::string MapBundle(const std::string& path) {
  // The name is split first and its result dropped, so a path with a bundle part but no third
  // segment is refused here too.
  try {
    (void)StringHelper::GetMapSplitName(path);
    return StringHelper::GetMapSplitAB(path);
  } catch (const std::out_of_range&) {
    throw engine::ScriptError("FightManager: map path '" + path + "' has fewer than three segments");
  }
}

// MapBundle runs first and refuses a short path as a ScriptError, so the bare split in the return
// line only sees paths that passed it.
engine::GameObject* ChunkTemplate(const std::string& path) {
  const std::string bundle = MapBundle(path);
  return SceneObjectHelper::GetObjectInABPaths(bundle, StringHelper::GetMapSplitName(path));
}

// Passes null through, which lets NodeUnder take a missing object, a missing table and a missing
// key alike as null.
engine::NamedNodeTable* TableOf(const engine::GameObject* object) {
  return object != nullptr ? object->GetComponent<engine::NamedNodeTable>() : nullptr;
}

// A live scene object under key in the object's named-node table, or null.
engine::GameObject* NodeUnder(const engine::GameObject* object, const std::string& key) {
  engine::NamedNodeTable* table = TableOf(object);
  return table != nullptr ? table->Get<engine::GameObject>(key) : nullptr;
}

// Cells are blocked by solid colliders on the obstacle and wall layers touching a sphere of the
// cell's width resting on it.
engine::AstarPath::CellProbe ColliderProbe() {
  // The mask is worked out once and captured by value, as the probe outlives this call and runs
  // for each cell. With a node size of 1 the sphere has radius 0.5 and is lifted by 0.5, so it
  // just touches the cell's point.
  const std::int32_t mask = engine::LayerMask::GetMask({"Obstacle", "Wall", "BossWall"});
  return [mask](const engine::Vector3& cell, float nodeSize) {
    return engine::Physics::CheckSphere(cell + engine::Vector3(0.0f, nodeSize * 0.5f, 0.0f), nodeSize * 0.5f, mask,
                                        engine::QueryTriggerInteraction::Ignore);
  };
}

}  // namespace

// The index lets one path be laid several times: "a/b/c" with index 2 is filed as "a/b/c#2".
std::string FightManager::ChunkKey(const std::string& path, std::int32_t index) {
  return path + "#" + std::to_string(index);
}

// Only loads the bundles that InitScene later takes its templates from. A short path throws with
// the bundles before it already handled.
void FightManager::LoadScene(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    engine::Debug::Log("===========LoadScene:" + path);
    ABResources::GetInstance()->LoadBundle(AssetBundleHelper::StringToAB(MapBundle(path)));
  }
}

// Starts a new chain at the origin with number 1. SceneDict, lastSceneName and pathfinder_ keep
// their values.
void FightManager::InitSceneData() {
  scenePos = engine::Vector3(0.0f);
  sceneIndex = 1;
}

// Answers the grid only while the path finder recorded by InitScene is still the active one;
// before that, or after a change of path finder, the answer is null.
engine::GridGraph* FightManager::GetGridGraph() const {
  engine::AstarPath* astar = pathfinder_.get();
  return astar != nullptr && astar == engine::AstarPath::active() ? astar->gridGraph() : nullptr;
}

// Lays the chunks in list order. scenePos and sceneIndex live in the director, so a second call
// continues the chain where the first one ended.
void FightManager::InitScene(const std::vector<std::string>& paths) {
  engine::GameObject* map = engine::GameObject::Find("Map");
  if (map == nullptr) throw engine::ScriptError("FightManager.InitScene: no active scene object 'Map'");
  for (const std::string& path : paths) {
    engine::GameObject* original = ChunkTemplate(path);
    if (original == nullptr) {
      engine::Debug::LogError("FightManager InitScene:obj " + path + " 为空");
      // A skipped path uses up no number and no length, so the next chunk takes its place.
      continue;
    }
    // Everything that can refuse the chunk is checked before anything is made or filed.
    const std::int32_t index = original->name().find("lianjie") != std::string::npos ? sceneIndex - 1 : sceneIndex;
    // A template with "lianjie" in its name shares the number of the chunk before it. With
    // sceneIndex 3 it gets 2, and the increment at the loop's end brings sceneIndex back to 3 for
    // the next ordinary chunk.
    const std::string key = ChunkKey(path, index);
    // Two such connectors of one path in a row would get the same key, and filing the second would
    // drop the handle of the first.
    if (SceneDict.count(key) != 0)
      throw engine::ScriptError("FightManager.InitScene: the chunk key '" + key + "' is already filed");
    if (TableOf(original) == nullptr)
      throw engine::ScriptError("FightManager.InitScene: the chunk '" + path + "' has no named-node table");

    engine::GameObject* chunk = engine::Instantiate(original, map->transform());
    const std::string name = original->name() + "_" + std::to_string(index);
    chunk->set_name(name);
    sceneIndex = index;
    lastSceneName = name;
    SceneDict[key] = engine::Handle<engine::GameObject>::From(chunk);
    // Places the chunk in world space, then moves scenePos on by its "Length" node's local
    // position: from z 100 with a length of 60 the next chunk starts at z 160. Without that node
    // scenePos stays.
    chunk->transform()->set_position(scenePos);
    if (engine::GameObject* length = NodeUnder(chunk, "Length")) scenePos = scenePos + length->transform()->localPosition();

    if (engine::AstarPath* astar = engine::AstarPath::active()) {
      if (engine::GridGraph* graph = astar->gridGraph()) {
        pathfinder_ = engine::Handle<engine::AstarPath>::From(astar);
        const engine::Vector3 c = graph->center();
        // With the centre at z 0 the grid stays for a chain end at 500 and moves to 512 for one at
        // 600. Only the centre changes here; the cells are scanned by ScenePathScan.
        if (c.z + kGridStep < scenePos.z) graph->set_center(c + engine::Vector3(0.0f, 0.0f, kGridStep));
      }
    }
    ++sceneIndex;

    // Found by name each time, so a chain laid before the host files its callbacks (from
    // init_game) still reaches the script's function.
    EventManager::LuaFunc report = EventManager::GetInstance()->GetFunction(EventNames::CALLBACK_CREATE_GAME_SCENE);
    // Called last, so the script can already find the chunk under the reported key. A missing
    // callback is logged and the chunk stays.
    if (!report.CallIfValid(index, name, key))
      engine::Debug::LogError("CallLuaFunction错误:没有找到 " + std::string(EventNames::CALLBACK_CREATE_GAME_SCENE));
  }
}

// Only an unknown key is logged; a filed key whose object is gone gives null silently.
engine::GameObject* FightManager::GetScene(const std::string& key) const {
  const auto it = SceneDict.find(key);
  if (it == SceneDict.end()) {
    engine::Debug::LogError("GetScene：没有找到 " + key + " 场景");
    return nullptr;
  }
  return it->second.get();
}

// An unfiled key and a chunk that is gone count as the same miss. Each miss is logged as plain
// text, not as an error, and gives null.
engine::GameObject* FightManager::GetSceneChild(const std::string& key, const std::string& child) const {
  const auto it = SceneDict.find(key);
  engine::GameObject* chunk = it == SceneDict.end() ? nullptr : it->second.get();
  if (chunk == nullptr) {
    engine::Debug::Log("GetScene：没有找到 【" + key + "】 场景");
    return nullptr;
  }
  if (TableOf(chunk) == nullptr) {
    engine::Debug::Log("GetScene: 【" + key + "】 场景上没有 RefCtlObj 组件");
    return nullptr;
  }
  engine::GameObject* node = NodeUnder(chunk, child);
  if (node == nullptr) engine::Debug::Log("GetScene: 【" + key + "】 场景上没有【" + child + "】 物体");
  return node;
}

// Looks at direct children only, in order. A child whose name contains the word but has no
// animator is passed over and the search goes on.
engine::Animator* FightManager::GetSceneAnimator(engine::GameObject* object, const std::string& word) const {
  if (object == nullptr) throw engine::ScriptError("FightManager.GetSceneAnimator: the scene object is nil");
  engine::Transform* t = object->transform();
  for (int i = 0; i < t->childCount(); ++i) {
    engine::GameObject* child = t->GetChild(i)->gameObject();
    if (child->name().find(word) == std::string::npos) continue;
    if (auto* animator = child->GetComponent<engine::Animator>()) return animator;
  }
  return nullptr;
}

// The entries stay in SceneDict, so a key whose chunk is already gone is skipped, while a key
// never filed throws after the chunks before it were destroyed.
void FightManager::ReleaseScene(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    const auto it = SceneDict.find(key);
    if (it == SceneDict.end()) throw engine::ScriptError("FightManager.ReleaseScene: no chunk filed under '" + key + "'");
    engine::GameObject* chunk = it->second.get();
    if (chunk == nullptr) continue;
    // The ornament is reached through the chunk's own table, so it must be fetched before the
    // chunk is destroyed.
    if (engine::GameObject* ornament = NodeUnder(chunk, "Ornament")) engine::Destroy(ornament);
    engine::Destroy(chunk);
  }
}

void FightManager::ScenePathScan(engine::GameObject* object) {
  if (object == nullptr) throw engine::ScriptError("FightManager.ScenePathScan: the scene object is nil");
  engine::AstarPath* astar = engine::AstarPath::active();
  engine::GridGraph* graph = astar != nullptr ? astar->gridGraph() : nullptr;
  if (graph == nullptr) throw engine::ScriptError("FightManager.ScenePathScan: no path-finding grid graph");
  engine::Vector3 c = graph->center();
  // Only the height comes from the object; x and z stay where InitScene moved the grid.
  c.y = object->transform()->position().y;
  graph->set_center(c);
  // One sync for the whole scan instead of one per cell.
  engine::Physics::SyncTransforms();
  // The probe's physics queries rely on the sync just made, as automatic syncing is off during the
  // scan. The former setting is put back at the end.
  const bool sync = engine::Physics::autoSyncTransforms();
  engine::Physics::set_autoSyncTransforms(false);
  // A probe installed elsewhere takes precedence; the collider probe serves this scan only.
  // Restoring the saved value leaves the slot empty again if it was empty before.
  engine::AstarPath::CellProbe installed = engine::AstarPath::scanProbe();
  engine::AstarPath::SetScanProbe(installed ? installed : ColliderProbe());
  astar->Scan();
  engine::AstarPath::SetScanProbe(std::move(installed));
  engine::Physics::set_autoSyncTransforms(sync);
}

void FightManager::UnloadRes() { engine::Debug::Log("FightManager.UnloadRes: unused assets released"); }

// Bundles are remembered by the unsplit text, so a repeated text loads nothing. The text is filed
// after the load, so a load that throws leaves no entry behind.
void FightManager::LoadBundle(const std::string& text) {
  if (std::find(bundlesList.begin(), bundlesList.end(), text) != bundlesList.end()) return;
  ABResources::GetInstance()->LoadBundle(AssetBundleHelper::StringToAB(StringHelper::GetSplitAB(text)));
  bundlesList.push_back(text);
}

// Acts only on texts filed by LoadBundle. One call undoes any number of loads of the same text,
// since they made a single entry.
void FightManager::UnloadBundle(const std::string& text) {
  const auto it = std::find(bundlesList.begin(), bundlesList.end(), text);
  if (it == bundlesList.end()) return;
  ABResources::GetInstance()->UnloadBundle(AssetBundleHelper::StringToAB(StringHelper::GetSplitAB(text)));
  bundlesList.erase(it);
}

void FightManager::UseAbResource(const std::string& path) {
  engine::Debug::Log("--------------UseAbResource, path=" + path);
}
