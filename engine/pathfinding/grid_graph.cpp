/*
 * Stores walkability for a flat grid of square cells and finds paths across it with A*. Three
 * independent layers decide whether a cell is open: the base flag, a count of obstacles and the
 * result of a collision probe. World positions are turned into cell indices on the way in and back
 * into cell centres on the way out. Searches on one graph share its scratch arrays, so they must
 * not overlap.
 */
#include "engine/pathfinding/grid_graph.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/core/log.h"

namespace engine {

namespace {

// The largest grid has 4096 * 4096 = 16,777,216 cells, so a cell index fits in an int.
constexpr int kMaxSide = 4096;
constexpr float kDiagonal = 1.41421356f;

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

std::string Text(const Vector3& v) {
  return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// Cost in cells between two cells on an empty grid: diagonal steps first, then straight ones.
// Offsets of 5 and 2 give 3 + 2 * 1.414 = 5.83. The step costs match those in FindPath, and
// obstacles can only lengthen a route, so it serves as the A* estimate.
float Octile(int ax, int az, int bx, int bz) {
  const int dx = std::abs(ax - bx), dz = std::abs(az - bz);
  return static_cast<float>(std::max(dx, dz) - std::min(dx, dz)) + kDiagonal * static_cast<float>(std::min(dx, dz));
}

}  // namespace

std::unique_ptr<GridGraph> GridGraph::Create(const GridGraphSettings& s) {
  if (s.width <= 0 || s.depth <= 0 || s.width > kMaxSide || s.depth > kMaxSide) {
    Debug::LogError("GridGraph: size " + std::to_string(s.width) + " x " + std::to_string(s.depth) +
                    " is out of range (1 to " + std::to_string(kMaxSide) + " cells a side)");
    return nullptr;
  }
  if (!std::isfinite(s.nodeSize) || s.nodeSize <= 0) {
    Debug::LogError("GridGraph: node size " + std::to_string(s.nodeSize) + " is not a positive number");
    return nullptr;
  }
  if (!Finite(s.origin) || !std::isfinite(s.collisionHeight) || s.collisionHeight < 0) {
    Debug::LogError("GridGraph: origin " + Text(s.origin) + " or collision height is not valid");
    return nullptr;
  }
  return std::unique_ptr<GridGraph>(new GridGraph(s));
}

GridGraph::GridGraph(const GridGraphSettings& s) : settings_(s) {
  // All arrays run parallel, indexed by cell. A mark of 0 in seen_ or closed_ means no search has
  // touched the cell.
  const auto n = static_cast<std::size_t>(nodeCount());
  base_.assign(n, 1);
  obstacles_.assign(n, 0);
  probed_.assign(n, 0);
  g_.assign(n, 0.0f);
  parent_.assign(n, -1);
  seen_.assign(n, 0);
  closed_.assign(n, 0);
}

bool GridGraph::IsWalkable(int index) const {
  if (index < 0 || index >= nodeCount()) return false;
  const auto i = static_cast<std::size_t>(index);
  // All three layers must agree: setting the base flag does not open a cell that an obstacle or
  // the probe still blocks.
  return base_[i] != 0 && obstacles_[i] == 0 && probed_[i] == 0;
}

bool GridGraph::IsWalkable(int x, int z) const { return InRange(x, z) && IsWalkable(Index(x, z)); }

void GridGraph::SetWalkable(int x, int z, bool walkable) {
  if (!InRange(x, z)) {
    Debug::LogError("GridGraph.SetWalkable: cell (" + std::to_string(x) + ", " + std::to_string(z) + ") is outside the grid");
    return;
  }
  base_[static_cast<std::size_t>(Index(x, z))] = walkable ? 1 : 0;
  ++version_;
}

int GridGraph::ObstacleCount(int x, int z) const {
  return InRange(x, z) ? obstacles_[static_cast<std::size_t>(Index(x, z))] : 0;
}

Vector3 GridGraph::NodePosition(int index) const {
  if (index < 0 || index >= nodeCount()) return settings_.origin;
  // Cells are numbered row by row along x. With width 20, node size 1 and origin (-10, 0, -10),
  // index 83 is x 3, z 4, centred at (-6.5, 0, -5.5).
  const int x = index % settings_.width, z = index / settings_.width;
  return settings_.origin + Vector3((static_cast<float>(x) + 0.5f) * settings_.nodeSize, 0.0f,
                                    (static_cast<float>(z) + 0.5f) * settings_.nodeSize);
}

int GridGraph::NodeIndexAt(const Vector3& p) const {
  if (!Finite(p)) return -1;
  // Floor, not truncation: a point 0.2 before the origin must give -1, not cell 0. The range is
  // tested on the doubles because a huge value cannot be cast to int.
  const double fx = std::floor((static_cast<double>(p.x) - settings_.origin.x) / settings_.nodeSize);
  const double fz = std::floor((static_cast<double>(p.z) - settings_.origin.z) / settings_.nodeSize);
  if (fx < 0 || fz < 0 || fx >= settings_.width || fz >= settings_.depth) return -1;
  return Index(static_cast<int>(fx), static_cast<int>(fz));
}

int GridGraph::GetNearest(const Vector3& p, bool walkableOnly) const {
  if (!Finite(p)) {
    Debug::LogError("GridGraph.GetNearest: position " + Text(p) + " is not finite");
    return -1;
  }
  const double fx = std::floor((static_cast<double>(p.x) - settings_.origin.x) / settings_.nodeSize);
  const double fz = std::floor((static_cast<double>(p.z) - settings_.origin.z) / settings_.nodeSize);
  // Positions off the grid start the search from the closest border cell.
  const int cx = static_cast<int>(std::clamp(fx, 0.0, static_cast<double>(settings_.width - 1)));
  const int cz = static_cast<int>(std::clamp(fz, 0.0, static_cast<double>(settings_.depth - 1)));
  auto ok = [&](int x, int z) { return InRange(x, z) && (!walkableOnly || IsWalkable(x, z)); };
  if (ok(cx, cz)) return Index(cx, cz);
  const int maxRing = std::max(settings_.width, settings_.depth);
  // Square rings grow around the start cell, and the first ring with a suitable cell ends the
  // search. Distance to p only chooses among cells of the same ring.
  for (int r = 1; r <= maxRing; ++r) {
    int best = -1;
    float bestDist = 0.0f;
    auto consider = [&](int x, int z) {
      if (!ok(x, z)) return;
      const Vector3 c = NodePosition(Index(x, z));
      const float d = (c.x - p.x) * (c.x - p.x) + (c.z - p.z) * (c.z - p.z);
      if (best < 0 || d < bestDist) {
        best = Index(x, z);
        bestDist = d;
      }
    };
    for (int x = cx - r; x <= cx + r; ++x) {
      consider(x, cz - r);
      consider(x, cz + r);
    }
    // The rows above already covered the corners, so the sides leave them out.
    for (int z = cz - r + 1; z <= cz + r - 1; ++z) {
      consider(cx - r, z);
      consider(cx + r, z);
    }
    if (best >= 0) return best;
  }
  return -1;
}

// Appends the covered cells to out. False means invalid bounds only; a valid box that covers
// nothing returns true, so AddObstacle still gives it a token.
bool GridGraph::CellsUnder(const Vector3& center, const Vector3& size, const char* op, std::vector<int>& out) const {
  if (!Finite(center) || !Finite(size) || size.x < 0 || size.y < 0 || size.z < 0) {
    Debug::LogError(std::string("GridGraph.") + op + ": bounds centre " + Text(center) + " size " + Text(size) +
                    " are not valid");
    return false;
  }
  const Vector3 lo = center - size * 0.5f, hi = center + size * 0.5f;
  if (hi.y < settings_.origin.y || lo.y > settings_.origin.y + settings_.collisionHeight) return true;
  // With origin 0 and node size 1, a box from 1.2 to 3.6 gives ceil(0.7) = 1 and floor(3.1) = 3,
  // so cells 1 to 3. A box from 1.6 to 2.4 touches no centre: the range 2 to 1 is empty.
  const double ns = settings_.nodeSize;
  // Cells whose centre (origin + (i + 0.5) ns) lies in [lo, hi].
  const double x0 = std::ceil((lo.x - settings_.origin.x) / ns - 0.5), x1 = std::floor((hi.x - settings_.origin.x) / ns - 0.5);
  const double z0 = std::ceil((lo.z - settings_.origin.z) / ns - 0.5), z1 = std::floor((hi.z - settings_.origin.z) / ns - 0.5);
  // Rejects boxes beyond the grid while the values are still doubles, before the casts below.
  if (x0 > settings_.width - 1.0 || z0 > settings_.depth - 1.0 || x1 < 0 || z1 < 0) return true;
  const int ax = static_cast<int>(std::max(x0, 0.0)), bx = static_cast<int>(std::min(x1, settings_.width - 1.0));
  const int az = static_cast<int>(std::max(z0, 0.0)), bz = static_cast<int>(std::min(z1, settings_.depth - 1.0));
  for (int z = az; z <= bz; ++z)
    for (int x = ax; x <= bx; ++x) out.push_back(Index(x, z));
  return true;
}

int GridGraph::AddObstacle(const Vector3& center, const Vector3& size) {
  std::vector<int> cells;
  if (!CellsUnder(center, size, "AddObstacle", cells)) return 0;
  for (int c : cells) {
    // A count rather than a flag, so a cell under two obstacles stays blocked when one is removed.
    auto& n = obstacles_[static_cast<std::size_t>(c)];
    if (n < 0xFFFF) ++n;
  }
  const int token = nextToken_++;
  tokens_.emplace(token, std::move(cells));
  ++version_;
  return token;
}

bool GridGraph::RemoveObstacle(int token) {
  auto it = tokens_.find(token);
  if (it == tokens_.end()) return false;
  // Uses the cells stored with the token, so the right counts drop even if the graph was moved in
  // between.
  for (int c : it->second) {
    auto& n = obstacles_[static_cast<std::size_t>(c)];
    if (n > 0) --n;
  }
  tokens_.erase(it);
  ++version_;
  return true;
}

void GridGraph::UpdateGraphs(const GraphUpdateObject& u) {
  std::vector<int> cells;
  if (!CellsUnder(u.center, u.size, "UpdateGraphs", cells)) return;
  for (int c : cells) {
    const auto i = static_cast<std::size_t>(c);
    // Block and Unblock change the same counts as AddObstacle but leave no token, so a Block is
    // undone by an Unblock with the same bounds. Recompute replaces only the probe layer, and
    // clears it when the graph has no probe of its own.
    switch (u.mode) {
      case GraphUpdateObject::Mode::Block:
        if (obstacles_[i] < 0xFFFF) ++obstacles_[i];
        break;
      case GraphUpdateObject::Mode::Unblock:
        if (obstacles_[i] > 0) --obstacles_[i];
        break;
      case GraphUpdateObject::Mode::Recompute:
        probed_[i] = probe_ && probe_(NodePosition(c), settings_.nodeSize) ? 1 : 0;
        break;
    }
  }
  ++version_;
}

void GridGraph::SetCollisionProbe(std::function<bool(const Vector3&, float)> probe) { probe_ = std::move(probe); }

Vector3 GridGraph::center() const {
  const float half = settings_.nodeSize * 0.5f;
  return settings_.origin + Vector3(static_cast<float>(settings_.width) * half, 0.0f,
                                    static_cast<float>(settings_.depth) * half);
}

void GridGraph::set_center(const Vector3& c) {
  if (!Finite(c)) {
    Debug::LogError("GridGraph.center: " + Text(c) + " is not finite: not moved");
    return;
  }
  // Shifts the origin by the distance the centre must travel. Marks belong to cell indices, so
  // blocked cells move along with the grid.
  settings_.origin = settings_.origin + (c - center());
  ++version_;
}

void GridGraph::Scan(const std::function<bool(const Vector3&, float)>* probe) {
  // The caller's probe wins over the graph's own. With neither, the loop clears the probe layer;
  // base flags and obstacle counts are kept.
  const std::function<bool(const Vector3&, float)>& p = probe != nullptr && *probe ? *probe : probe_;
  const int n = nodeCount();
  for (int c = 0; c < n; ++c) probed_[static_cast<std::size_t>(c)] = p && p(NodePosition(c), settings_.nodeSize) ? 1 : 0;
  ++version_;
}

GridPath GridGraph::FindPath(const Vector3& start, const Vector3& end) {
  GridPath path;
  if (!Finite(start) || !Finite(end)) {
    path.error = "start " + Text(start) + " or end " + Text(end) + " is not finite";
    Debug::LogError("GridGraph.FindPath: " + path.error);
    return path;
  }
  const int s = GetNearest(start), e = GetNearest(end);
  if (s < 0 || e < 0) {
    path.error = "no walkable node";
    return path;
  }
  // A cell counts as seen or closed only if its mark equals the current stamp, so a new search
  // needs no clearing of the arrays.
  if (++stamp_ == 0) {  // wrapped: forget every old mark
    std::fill(seen_.begin(), seen_.end(), 0);
    std::fill(closed_.begin(), closed_.end(), 0);
    stamp_ = 1;
  }
  const int w = settings_.width;
  const int ex = e % w, ez = e / w;
  open_.clear();
  // The standard heap puts the largest element first; the reversed comparison brings out the
  // lowest estimated total.
  auto cmp = [](const std::pair<float, int>& a, const std::pair<float, int>& b) { return a.first > b.first; };
  auto push = [&](int node, float g, int from) {
    const auto i = static_cast<std::size_t>(node);
    // A cheaper route to a known cell adds a second heap entry instead of changing the old one.
    // The cheaper entry comes out first, and the stale one is dropped by the closed check after
    // the pop.
    if (seen_[i] == stamp_ && g >= g_[i]) return;
    seen_[i] = stamp_;
    g_[i] = g;
    parent_[i] = from;
    open_.emplace_back(g + Octile(node % w, node / w, ex, ez), node);
    std::push_heap(open_.begin(), open_.end(), cmp);
  };
  push(s, 0.0f, -1);
  bool found = false;
  while (!open_.empty()) {
    std::pop_heap(open_.begin(), open_.end(), cmp);
    const int cur = open_.back().second;
    open_.pop_back();
    const auto ci = static_cast<std::size_t>(cur);
    if (closed_[ci] == stamp_) continue;
    closed_[ci] = stamp_;
    // Tested on removal, not when first pushed, since a cheaper way to the end may still turn up
    // until then.
    if (cur == e) {
      found = true;
      break;
    }
    const int x = cur % w, z = cur / w;
    for (int dz = -1; dz <= 1; ++dz) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (dx == 0 && dz == 0) continue;
        const int nx = x + dx, nz = z + dz;
        if (!IsWalkable(nx, nz)) continue;
        // Going from (3, 4) to (4, 5) needs both (4, 4) and (3, 5) open.
        if (dx != 0 && dz != 0 && (!IsWalkable(x + dx, z) || !IsWalkable(x, z + dz))) continue;  // no corner cutting
        const int n = Index(nx, nz);
        if (closed_[static_cast<std::size_t>(n)] == stamp_) continue;
        push(n, g_[ci] + ((dx != 0 && dz != 0) ? kDiagonal : 1.0f), cur);
      }
    }
  }
  if (!found) {
    path.error = "no path from " + Text(start) + " to " + Text(end);
    return path;
  }
  // Follows parents back from the end; the start's parent of -1 stops the walk.
  for (int n = e; n >= 0; n = parent_[static_cast<std::size_t>(n)]) path.nodes.push_back(n);
  std::reverse(path.nodes.begin(), path.nodes.end());
  path.vectorPath.reserve(path.nodes.size());
  for (int n : path.nodes) path.vectorPath.push_back(NodePosition(n));
  // If the end point lies in the cell reached, the path finishes on the exact point at the grid's
  // height. Otherwise it finishes at the centre of the substitute cell. The first waypoint is the
  // centre of the start cell, not the start itself.
  if (NodeIndexAt(end) == e) path.vectorPath.back() = Vector3(end.x, settings_.origin.y, end.z);
  path.ok = true;
  return path;
}

}  // namespace engine
