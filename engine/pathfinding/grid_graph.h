#pragma once
// A grid graph on the horizontal plane: width × depth square cells of nodeSize units, cell (0, 0)
// at the corner `origin` (min x, min z; its centre at origin + (nodeSize/2, 0, nodeSize/2)).
// A cell is walkable when it was authored walkable, no obstacle covers it and the collision probe
// (if one is installed) found nothing in it at the last recompute over it.
//
// Obstacles are reference-counted per cell: each AddObstacle covers the cells whose centres lie
// inside its bounds (seen from above, and when its vertical range meets [origin.y,
// origin.y + collisionHeight]); RemoveObstacle frees exactly those, so cells under two
// overlapping obstacles stay blocked until both are gone.
//
// Paths: A* over the 8 neighbours (diagonal steps cost √2, a diagonal step needs both of its
// orthogonal neighbours walkable), from the walkable node nearest the start to the one nearest
// the end.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/math.h"

namespace engine {

struct GridGraphSettings {
  int width = 0;
  int depth = 0;
  float nodeSize = 1.0f;
  Vector3 origin{0.0f};
  float collisionHeight = 2.0f;
};

// An axis-aligned world-space region given by its centre and full size (a collider's bounds).
struct GraphUpdateObject {
  enum class Mode {
    Block,      // one more obstacle over the cells
    Unblock,    // one obstacle less over the cells
    Recompute,  // re-test the cells with the collision probe
  };
  Vector3 center{0.0f};
  Vector3 size{0.0f};
  Mode mode = Mode::Recompute;
};

struct GridPath {
  bool ok = false;
  std::string error;
  std::vector<int> nodes;          // node indexes from start to end
  std::vector<Vector3> vectorPath;  // cell centres; the last is the end point when its cell is walkable
};

class GridGraph {
public:
  // Null with an error line for a size that is not positive (or above 4096 cells a side), a node
  // size that is not a positive finite number or an origin that is not finite.
  static std::unique_ptr<GridGraph> Create(const GridGraphSettings& settings);

  const GridGraphSettings& settings() const { return settings_; }
  int width() const { return settings_.width; }
  int depth() const { return settings_.depth; }
  float nodeSize() const { return settings_.nodeSize; }
  int nodeCount() const { return settings_.width * settings_.depth; }

  int Index(int x, int z) const { return z * settings_.width + x; }
  bool InRange(int x, int z) const { return x >= 0 && z >= 0 && x < settings_.width && z < settings_.depth; }
  // False outside the grid.
  bool IsWalkable(int x, int z) const;
  bool IsWalkable(int index) const;
  // The authored walkability of a cell (obstacles and the probe still apply).
  void SetWalkable(int x, int z, bool walkable);
  // Obstacles over the cell.
  int ObstacleCount(int x, int z) const;

  // Centre of a cell (y = origin.y).
  Vector3 NodePosition(int index) const;
  // The cell under a point, -1 outside the grid or for a point that is not finite.
  int NodeIndexAt(const Vector3& p) const;
  // The cell nearest the point (its own when inside and acceptable), searched ring by ring;
  // -1 when there is none or for a point that is not finite (with an error line).
  int GetNearest(const Vector3& p, bool walkableOnly = true) const;

  // Covers the cells under the bounds; the token frees them again. 0 with an error line for
  // bounds that are not finite or have a negative size.
  int AddObstacle(const Vector3& center, const Vector3& size);
  // False for an unknown token.
  bool RemoveObstacle(int token);
  // Applies one update over a region (Block and Unblock count like AddObstacle / RemoveObstacle
  // without a token; Unblock never drops a cell's count below 0). Bad bounds: error line, nothing.
  void UpdateGraphs(const GraphUpdateObject& update);
  // Tells whether something blocks a cell (its centre and the node size); used by Recompute.
  void SetCollisionProbe(std::function<bool(const Vector3& cellCenter, float nodeSize)> probe);
  bool HasCollisionProbe() const { return static_cast<bool>(probe_); }

  // The middle of the grid: origin + (width, 0, depth) * nodeSize / 2.
  Vector3 center() const;
  // Moves the grid so that its middle is at c (cells keep their state until the next Scan). A
  // point that is not finite is refused with an error line.
  void set_center(const Vector3& c);
  // Re-tests every cell with the given probe (the graph's own when null); blocking. Authored
  // walkability and counted obstacles stay. Without any probe every cell reads as clear.
  void Scan(const std::function<bool(const Vector3& cellCenter, float nodeSize)>* probe = nullptr);

  GridPath FindPath(const Vector3& start, const Vector3& end);
  // Bumped by every change that may alter walkability (cells, obstacles, probes, scans, moves);
  // agents compare it with the one their path was searched on.
  std::uint64_t version() const { return version_; }

private:
  explicit GridGraph(const GridGraphSettings& s);
  bool CellsUnder(const Vector3& center, const Vector3& size, const char* op, std::vector<int>& out) const;

  GridGraphSettings settings_;
  std::vector<std::uint8_t> base_;         // authored walkable
  std::vector<std::uint16_t> obstacles_;   // obstacle count
  std::vector<std::uint8_t> probed_;       // blocked at the last recompute
  std::unordered_map<int, std::vector<int>> tokens_;
  int nextToken_ = 1;
  std::function<bool(const Vector3&, float)> probe_;
  std::uint64_t version_ = 0;
  // Search scratch, reused between searches.
  std::vector<float> g_;
  std::vector<int> parent_;
  std::vector<std::uint32_t> seen_;
  std::vector<std::uint32_t> closed_;
  std::uint32_t stamp_ = 0;
  std::vector<std::pair<float, int>> open_;
};

}  // namespace engine
