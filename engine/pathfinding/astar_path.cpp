/*
 * Owns the scene's grid graphs and publishes one component as the shared active instance. Awake
 * claims that place if it is free and then builds graphs from the authored JSON; scans and updates
 * are passed on to each graph held. The active pointer and the scan probe are process-wide, so
 * ResetActive clears both.
 */
#include "engine/pathfinding/astar_path.h"

#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace engine {

using Json = nlohmann::json;

namespace {
// Returned by reference so that callers can assign the shared pointer.
AstarPath*& Active() {
  static AstarPath* active = nullptr;
  return active;
}
}  // namespace

AstarPath* AstarPath::active() {
  AstarPath* a = Active();
  return (a != nullptr && !a->IsDestroyed()) ? a : nullptr;
}

void AstarPath::ResetActive() {
  Active() = nullptr;
  SetScanProbe(nullptr);
}

namespace {
AstarPath::CellProbe& ScanProbe() {
  static AstarPath::CellProbe probe;
  return probe;
}
}  // namespace

void AstarPath::SetScanProbe(CellProbe probe) { ScanProbe() = std::move(probe); }
const AstarPath::CellProbe& AstarPath::scanProbe() { return ScanProbe(); }

void AstarPath::Scan() {
  const CellProbe& probe = ScanProbe();
  // A null probe makes each graph fall back to its own.
  for (auto& g : graphs_) g->Scan(probe ? &probe : nullptr);
}

GridGraph* AstarPath::AddGridGraph(const GridGraphSettings& settings) {
  auto g = GridGraph::Create(settings);
  if (!g) return nullptr;
  graphs_.push_back(std::move(g));
  // Each graph is separately allocated, so this pointer survives growth of the vector.
  return graphs_.back().get();
}

void AstarPath::UpdateGraphs(const GraphUpdateObject& update) {
  for (auto& g : graphs_) g->UpdateGraphs(update);
}

void AstarPath::Awake() {
  if (active() != nullptr && active() != this) {
    Debug::LogWarning("AstarPath on '" + gameObject()->name() + "': another instance is active; this one stays inactive");
  } else {
    Active() = this;
  }
  // An instance that stays inactive still builds its graphs.
  if (!graphData.is_array()) return;
  for (const auto& gj : graphData) {
    if (!gj.is_object()) continue;
    auto num = [](const nlohmann::json& j, const char* key, double def) {
      return j.contains(key) && j[key].is_number() ? j[key].get<double>() : def;
    };
    // Bounds the value before the cast, which is undefined outside int's range. 20.7 becomes 20;
    // 5e9 becomes 0, which GridGraph::Create refuses.
    auto whole = [](double v) { return v >= -1e9 && v <= 1e9 ? static_cast<int>(v) : 0; };
    GridGraphSettings s;
    s.width = whole(num(gj, "width", 0));
    s.depth = whole(num(gj, "depth", 0));
    s.nodeSize = static_cast<float>(num(gj, "nodeSize", 1.0));
    s.collisionHeight = static_cast<float>(num(gj, "collisionHeight", 2.0));
    if (gj.contains("origin") && gj["origin"].is_array() && gj["origin"].size() == 3)
      for (std::size_t i = 0; i < 3; ++i) s.origin[static_cast<int>(i)] = static_cast<float>(num(Json{{"v", gj["origin"][i]}}, "v", 0.0));
    GridGraph* g = AddGridGraph(s);
    if (!g || !gj.contains("unwalkable") || !gj["unwalkable"].is_array()) continue;
    // Malformed pairs are skipped without a message.
    for (const auto& cell : gj["unwalkable"])
      if (cell.is_array() && cell.size() == 2 && cell[0].is_number_integer() && cell[1].is_number_integer())
        g->SetWalkable(cell[0].get<int>(), cell[1].get<int>(), false);
  }
}

void AstarPath::OnDestroy() {
  // An inactive instance must not clear another's claim.
  if (Active() == this) Active() = nullptr;
}

void RegisterAstarPathComponent() {
  ComponentRegistry::Register<AstarPath>("AstarPath").Field("graphs", &AstarPath::graphData);
}

}  // namespace engine
