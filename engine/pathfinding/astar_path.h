#pragma once
// The path-finding scene component: it holds the graphs and is the active instance
// (`AstarPath::active()`) from its Awake until it is destroyed (the first one awoken wins; a
// second one gives a warning line and stays inactive). Graph updates apply at once.
//
// Node format: {"type": "AstarPath", "fields": {"graphs": [
//     {"width": 20, "depth": 20, "nodeSize": 1, "origin": [-10, 0, -10], "collisionHeight": 2,
//      "unwalkable": [[3, 4], [3, 5]]}]}}

#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/component.h"
#include "engine/pathfinding/grid_graph.h"

namespace engine {

class AstarPath : public Component {
public:
  AstarPath() = default;
  const char* TypeName() const override { return "AstarPath"; }

  // The active instance; null when none.
  static AstarPath* active();

  // Adds a graph (null with an error line for bad settings).
  GridGraph* AddGridGraph(const GridGraphSettings& settings);
  // The first grid graph; null when none.
  GridGraph* gridGraph() const { return graphs_.empty() ? nullptr : graphs_.front().get(); }
  const std::vector<std::unique_ptr<GridGraph>>& graphs() const { return graphs_; }
  // The update applied to every graph.
  void UpdateGraphs(const GraphUpdateObject& update);

  // Re-tests every cell of every graph (blocking), with the scan probe when one is installed,
  // else each graph's own probe.
  void Scan();
  // The probe Scan uses for every graph (null removes it); the layer above the physics installs
  // one that asks the colliders. Reset clears it.
  using CellProbe = std::function<bool(const Vector3& cellCenter, float nodeSize)>;
  static void SetScanProbe(CellProbe probe);
  static const CellProbe& scanProbe();

  // The authored graphs, as read from the node format; built at Awake.
  nlohmann::json graphData = nlohmann::json::array();

  static void ResetActive();

protected:
  void Awake() override;
  void OnDestroy() override;

private:
  std::vector<std::unique_ptr<GridGraph>> graphs_;
};

void RegisterAstarPathComponent();

}  // namespace engine
